import cvn


@cvn.test
def product_starts_and_exits_zero():
    folder = cvn.scratch("start")
    for exe in (cvn.PRODUCT, cvn.FAST):
        result = cvn.run(["-nogui"], cwd=folder, exe=exe)
        assert result.code == 0, result


if __name__ == "__main__":
    cvn.main()
