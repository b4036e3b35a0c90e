// The password dialog: the day's password from the injected clock, compared exactly; a wrong
// one is told and ends the dialog with Cancel.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>

#include "support/GuiSupport.h"
#include "support/ScriptedDialogServices.h"
#include "ui/CPasswordDlg.h"
#include "ui/ControlId.h"

namespace quorvane {
namespace {

using test::ClickControl;
using test::ScriptedDialogServices;

// Each test drives the real dialog through its edit and buttons while the date comes from a
// settable variable. A test sets g_today, builds the dialog on DailyPassword(Today), shows it,
// enters text and presses a button. It then checks the dialog's result and what the scripted
// services recorded.
const std::string kPrefix = QUORVANE_TEST_PASSWORD_PREFIX;
constexpr int kPasswordEdit = 1024;

LocalTime g_today;
// Reads g_today at call time, so a test sets the date before it builds the dialog.
LocalTime Today() {
    return g_today;
}

LocalTime Day(int year, int month, int day) {
    LocalTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    return time;
}

// Types text into the masked edit and presses OK; returns the dialog's result.
int TypeAndPressOk(CPasswordDlg& dialog, const std::string& text) {
    auto* edit = FindControl<QLineEdit>(&dialog, kPasswordEdit);
    EXPECT_NE(edit, nullptr);
    // An ASSERT cannot be used in a function that returns int. The -1 is neither Accepted nor
    // Rejected, so the caller's check fails too.
    if (edit == nullptr) {
        return -1;
    }
    edit->setText(QString::fromStdString(text));
    ClickControl(&dialog, IDOK);
    return dialog.result();
}

TEST(PasswordDlgTest, TodaysPasswordIsAcceptedAndYesterdaysRefused) {
    ScriptedDialogServices services;
    g_today = Day(2026, 12, 18);
    {
        // The scope ends this dialog before the date moves on. The services outlive it, so the
        // single box counted below must come from the second dialog.
        CPasswordDlg dialog(services, DailyPassword(Today));
        dialog.show();
        EXPECT_EQ(TypeAndPressOk(dialog, kPrefix + "20261218"), QDialog::Accepted);
        EXPECT_TRUE(services.BoxTexts().empty());
    }
    g_today = Day(2026, 12, 19);
    CPasswordDlg dialog(services, DailyPassword(Today));
    dialog.show();
    EXPECT_EQ(TypeAndPressOk(dialog, kPrefix + "20261218"), QDialog::Rejected);
    // ASSERT, because element 0 is read next.
    ASSERT_EQ(services.CallsOf(ScriptedDialogServices::Kind::Box).size(), 1u);
    const auto box = services.CallsOf(ScriptedDialogServices::Kind::Box)[0];
    EXPECT_EQ(box.text, "Invalid password");
    EXPECT_EQ(box.style.icon, BoxIcon::Error);
    EXPECT_EQ(box.parent, &dialog);
    EXPECT_FALSE(dialog.isVisible()) << "no second attempt";
}

TEST(PasswordDlgTest, CaseAndBlanksCountAndEachWrongOneEndsTheDialog) {
    g_today = Day(2026, 3, 7);
    const std::string right = kPrefix + "20260307";
    std::string otherCase = right;
    // Swaps the case of ASCII letters and leaves other characters as they are.
    for (char& c : otherCase) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // These entries would pass if the comparison trimmed blanks or looked only at the start of the
    // text.
    std::vector<std::string> wrong = {"", " " + right, right + " ", right + "x"};
    // A prefix without letters has no other case; the swapped text would then be the right
    // password and be accepted.
    if (otherCase != right) {
        wrong.push_back(otherCase);
    }
    for (const std::string& text : wrong) {
        // Fresh services for each entry, so exactly one box is expected every time.
        ScriptedDialogServices services;
        CPasswordDlg dialog(services, DailyPassword(Today));
        dialog.show();
        EXPECT_EQ(TypeAndPressOk(dialog, text), QDialog::Rejected) << "[" << text << "]";
        EXPECT_EQ(services.BoxTexts(), std::vector<std::string>{"Invalid password"});
    }
}

TEST(PasswordDlgTest, TheEditIsMaskedAndCancelEndsWithoutABox) {
    ScriptedDialogServices services;
    g_today = Day(2026, 3, 7);
    CPasswordDlg dialog(services, DailyPassword(Today));
    dialog.show();
    auto* edit = FindControl<QLineEdit>(&dialog, kPasswordEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The right password is entered, so the rejection shows that Cancel does not depend on the
    // text.
    edit->setText(QString::fromStdString(kPrefix + "20260307"));
    ClickControl(&dialog, IDCANCEL);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(services.Calls().empty());
}

}  // namespace
}  // namespace quorvane
