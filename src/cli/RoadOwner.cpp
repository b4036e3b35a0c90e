#include "cli/RoadOwner.h"

namespace quorvane {

void RoadOwner::DiscoveryDone(bool complete) {
    searchEnded_ = true;
    searchComplete_ = complete;
    ForwardingEvents::DiscoveryDone(complete);
}

void RoadOwner::ModuleBusy(int module) {
    if (onModuleBusy) {
        onModuleBusy(module);
    }
    ForwardingEvents::ModuleBusy(module);
}

BoxResult RoadOwner::OnMessageBox(const std::string& text, const std::string&, BoxStyle style) {
    return console_.Box(text, style);
}

MasterChoice RoadOwner::OnSelectMaster(const std::vector<std::string>& names) {
    return console_.SelectMaster(names);
}

void RoadOwner::OnTimer(int id) {
    if (onTimer) {
        onTimer(id);
    }
}

}  // namespace quorvane
