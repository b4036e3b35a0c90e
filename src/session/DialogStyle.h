#pragma once

namespace quorvane {

// The three upgrade dialogs differ in messages and steps; each session runs in one style.
enum class DialogStyle { Advanced, Standard, Wizard };

}  // namespace quorvane
