#include "ui/StartupWizard.h"

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMsgWizardUnavailable = 10631;

class UnavailableWizard : public StartupWizard {
public:
    explicit UnavailableWizard(DialogServices& services) : services_(services) {}

    void Run(const std::string& /*logDirectory*/, const std::string& /*worksheet*/,
             bool /*iniAbsent*/) override {
        services_.MessageBox(nullptr, LoadString(kMsgWizardUnavailable), {},
                             BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
    }

private:
    DialogServices& services_;
};

}  // namespace

std::unique_ptr<StartupWizard> MakeStartupWizard(DialogServices& services) {
    return std::make_unique<UnavailableWizard>(services);
}

}  // namespace quorvane
