#include "LiveRegion.h"

#include <oleacc.h>

namespace tolvane {

namespace {

    // From the headers of the Windows SDK (UIAutomationClient.h, WinUser.h), which MinGW-w64
    // does not have: the LiveSetting property, its value Polite, and the event.
    constexpr GUID liveSettingProperty
        = { 0xc12bcd8e, 0x2a8e, 0x4950, { 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb } };
    constexpr LONG politeLiveSetting = 1;
    constexpr DWORD eventObjectLiveRegionChanged = 0x8019;

    // The annotation service of oleacc; null where there is none. The caller releases it.
    IAccPropServices *propertyServices()
    {
        IAccPropServices *services = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                IID_IAccPropServices, reinterpret_cast<void **>(&services))))
            return nullptr;
        return services;
    }

} // namespace

bool makeLiveRegion(HWND window)
{
    IAccPropServices *services = propertyServices();
    if (!services)
        return false;
    VARIANT setting {};
    setting.vt = VT_I4;
    setting.lVal = politeLiveSetting;
    const HRESULT set = services->SetHwndProp(
        window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, liveSettingProperty, setting);
    services->Release();
    return SUCCEEDED(set);
}

void removeLiveRegion(HWND window)
{
    IAccPropServices *services = propertyServices();
    if (!services)
        return;
    MSAAPROPID property = liveSettingProperty;
    services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
    services->Release();
}

void announceLiveChange(HWND window)
{
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    ::NotifyWinEvent(eventObjectLiveRegionChanged, window, OBJID_CLIENT, CHILDID_SELF);
}

} // namespace tolvane
