/*
 * Picks the refusing answer for each button set, falling back on Ok where the box offers nothing
 * else.
 */
#include "platform/DecliningButton.h"

namespace quorvane {

BoxResult DecliningButton(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return BoxResult::Ok;
        case BoxButtons::OkCancel:
        case BoxButtons::RetryCancel:
            return BoxResult::Cancel;
        case BoxButtons::YesNo:
            return BoxResult::No;
    }
    // Reached only by a value outside the listed cases.
    return BoxResult::Cancel;
}

}  // namespace quorvane
