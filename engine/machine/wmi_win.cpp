/*
 * Asks WMI for the manufacturer, model and product of the baseboard. wmi_getbaseboard takes the
 * steps in the order COM needs: initialise the thread, set process security, create the locator,
 * connect, set the proxy's security, query, read the rows. A step that fails prints its error code
 * and ends the call with 0, and the scope guards undo whatever was already acquired.
 */
#include <windows.h>
#include <objbase.h>
#include <wbemidl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "engine/machine/sysinfo.h"

// Releases a COM object when it goes out of scope.
template <class T> struct com_ref_t {
    // Filled through its address by the COM calls. It must be null after a failed call, because
    // the destructor releases whatever is here. The struct owns one reference, and a copy would
    // release it twice.
    T *object = nullptr;
    ~com_ref_t() {
        if (object) object->Release();
    }
};

// Uninitialises COM when it goes out of scope, unless this call did not initialise it.
struct com_scope_t {
    bool initialised = false;
    ~com_scope_t() {
        if (initialised) CoUninitialize();
    }
};

// Copies a text property, at most WMI_TEXT_SIZE - 1 characters; anything else leaves out as it is.
static void wmi_copy_text(IWbemClassObject *object, const wchar_t *name, wchar_t *out) {
    VARIANT value;
    // Needed before Get, because VariantClear below also runs when Get fails.
    VariantInit(&value);
    // A property without a value comes back as VT_NULL, not as a string, and is skipped here.
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal) {
        size_t n = std::min<size_t>(SysStringLen(value.bstrVal), WMI_TEXT_SIZE - 1);
        wmemcpy(out, value.bstrVal, n);
        out[n] = 0;
    }
    // Frees the string, so the copy has to be made before this.
    VariantClear(&value);
}

// Process-wide COM security, once. A process whose security is already set (by an earlier call
// whose later steps failed, or by anyone else) gets RPC_E_TOO_LATE, which is as good.
static bool wmi_security() {
    // The flag is set only after success or RPC_E_TOO_LATE, so any other failure is tried again on
    // the next call.
    if (wmi_security_done) return true;
    HRESULT result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(result) && result != RPC_E_TOO_LATE) {
        std::printf("FAILED to initialize security. Error code = 0x%X\n", static_cast<unsigned>(result));
        return false;
    }
    wmi_security_done = 1;
    return true;
}

static bool wmi_connect(IWbemLocator *locator, IWbemServices **services) {
    // COM expects a BSTR, which carries its length in front of the text, so a plain literal will
    // not do. The caller still owns it after the call.
    BSTR space = SysAllocString(L"ROOT\\CIMV2");
    HRESULT result = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services);
    SysFreeString(space);
    if (FAILED(result)) {
        std::printf("FAILED to connect to root\\cimv2. Error code = 0x%X\n", static_cast<unsigned>(result));
        *services = nullptr;
        return false;
    }
    std::printf("Connected to ROOT\\CIMV2 WMI namespace\n");
    return true;
}

static bool wmi_query(IWbemServices *services, IEnumWbemClassObject **rows) {
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM Win32_BaseBoard");
    // With these flags the call returns before the rows are ready, so an error in the query may
    // only appear in Next, and the rows can be walked only once.
    HRESULT result = services->ExecQuery(
        language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, rows);
    SysFreeString(query);
    SysFreeString(language);
    if (FAILED(result)) {
        std::printf("FAILED to query for baseboard. Error code = 0x%X\n", static_cast<unsigned>(result));
        *rows = nullptr;
        return false;
    }
    return true;
}

int wmi_getbaseboard(wchr_t *manufacturer, wchr_t *model, wchr_t *product) {
    // Clearing the texts first means that every early return leaves them empty.
    manufacturer[0] = model[0] = product[0] = 0;
    // Declared before the COM references, so it is destroyed after them: each Release must run
    // before CoUninitialize.
    com_scope_t com;
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A thread already in another apartment can still query; it must not be uninitialised here.
    if (FAILED(result) && result != RPC_E_CHANGED_MODE) {
        std::printf("FAILED to initialize COM library. Error code = 0x%X\n", static_cast<unsigned>(result));
        return 0;
    }
    // S_FALSE, for a thread already initialised in this mode, counts as success and needs its own
    // CoUninitialize; RPC_E_CHANGED_MODE does not.
    com.initialised = SUCCEEDED(result);
    if (!wmi_security()) return 0;
    com_ref_t<IWbemLocator> locator;
    result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void **>(&locator.object));
    if (FAILED(result)) {
        locator.object = nullptr;
        std::printf("FAILED to create IWbemLocator object. Error code = 0x%X\n",
                    static_cast<unsigned>(result));
        return 0;
    }
    com_ref_t<IWbemServices> services;
    if (!wmi_connect(locator.object, &services.object)) return 0;
    // Applies to this one proxy, so it comes after connecting and before the query. It lets WMI
    // impersonate the caller.
    result = CoSetProxyBlanket(services.object, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        std::printf("FAILED to set proxy blanket. Error code = 0x%X\n", static_cast<unsigned>(result));
        return 0;
    }
    com_ref_t<IEnumWbemClassObject> rows;
    if (!wmi_query(services.object, &rows.object)) return 0;
    // Reads one row per pass and releases it at the end of the pass. With several boards a later
    // text replaces an earlier one, while a property without text keeps what was there.
    for (;;) {
        com_ref_t<IWbemClassObject> row;
        ULONG returned = 0;
        if (FAILED(rows.object->Next(WBEM_INFINITE, 1, &row.object, &returned)) || returned == 0) break;
        wmi_copy_text(row.object, L"Manufacturer", manufacturer);
        wmi_copy_text(row.object, L"Model", model);
        wmi_copy_text(row.object, L"Product", product);
    }
    // Reached also when there were no rows, so 1 means that the query ran, not that the texts are
    // filled.
    return 1;
}
