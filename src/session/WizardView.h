#pragma once

namespace quorvane {

// What the upgrade wizard's road asks of the window that shows it, beside the session's view:
// pages, a device list and an end. Every call comes on the owner's thread.
class WizardView {
public:
    virtual ~WizardView() = default;

    // The page, its text, a button's enabled state, the default button or the text of "Next >"
    // or of button 1036 changed: lay the page out again from the road's state.
    virtual void PageChanged() = 0;
    // The rows of the device list changed: the list shows the road's ListedModules() rows.
    virtual void DeviceListChanged() = 0;
    // The modules' states changed: repaint the rows (their colours follow the states).
    virtual void RepaintDeviceList() = 0;
    // Scrolls the device list so that the module's row is visible.
    virtual void ShowModuleRow(int module) = 0;
    // Ends the wizard with OK or Cancel. The road asks for it at most once.
    virtual void EndDialog(bool ok) = 0;
};

}  // namespace quorvane
