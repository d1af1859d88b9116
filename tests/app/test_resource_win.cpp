// A missing custom resource gives a null pointer and size 0, never a crash.
#include "app/resource.h"
#include "tests/support/check.h"

TEST(missing_resource_is_empty) {
    const void *data = &data;
    size_t size = 1;
    get_resource(RES_CLIHELP, &data, &size); // this test program carries no resources
    CHECK(data == nullptr);
    CHECK_EQ(size, size_t{0});
}
