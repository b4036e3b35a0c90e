#pragma once

namespace quorvane {

// The program's name as boxes show it when they have neither a caption nor an owner.
inline constexpr const char* kProgramCaption = "Quorvane";

// Names the application for the desktop (its name, its .desktop file, its icon) without a
// display name: Qt would append a display name to every window title ("Error — Quorvane"), and
// the dialogs' and boxes' captions are to be shown as they are.
void SetApplicationIdentity();

}  // namespace quorvane
