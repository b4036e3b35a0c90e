#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "session/AdvancedControl.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/ControlId.h"

namespace quorvane::test {

// An Advanced dialog over a simulated rack on a pseudo-terminal: a scratch directory with the
// log and two upgrade files (io8.ufd fits the rack's first two modules, whose firmware is older;
// other.ufd fits none), the scripted dialog services, and the controls as the tests use them.
// The local clock is UTC.
class AdvancedDialogFixture : public ::testing::Test {
protected:
    using Ids = std::vector<int>;

    // Generous, for sanitizer builds on a busy machine; waits end as soon as the state comes.
    static constexpr int kLimitMs = 60000;

    void SetUp() override;
    void TearDown() override { dialog_.reset(); }

    // Makes and shows the dialog with ports as the port list, and waits until it is active
    // (the marks follow the lists' focus).
    void Show(const std::string& ports);
    // Serves the rack on a pseudo-terminal; with slowCode every code packet is answered late,
    // so that an upgrade takes seconds.
    void StartRack(bool slowCode = false);
    // StartRack, the rack listed as COM1, the dialog on the serial link with io8.ufd and
    // other.ufd added and tested.
    void ShowOnRack(bool slowCode = false);
    // "Enumerate", and the end of the search with the rack's three modules listed.
    void Search();

    // A click as the user makes it; on a check box or radio button, on its indicator (their
    // labels do not fill a wide cell of the layout).
    void Click(AdvancedControl control);
    void ClickRow(AdvancedControl list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // "Add...", the file dialog answered with paths.
    void AddFiles(const std::vector<std::string>& paths);

    bool Enabled(AdvancedControl control);
    // The ids of the enabled controls among controls, in their order.
    Ids EnabledOf(const std::vector<AdvancedControl>& controls);
    // The controls that pairing and removing pairs decide.
    Ids PairControls();

    template <typename T>
    T* Get(AdvancedControl control) {
        auto* widget = FindControl<T>(dialog_.get(), ControlId(control));
        EXPECT_NE(widget, nullptr) << ControlId(control);
        return widget;
    }
    QTreeView* List(AdvancedControl list) { return Get<QTreeView>(list); }
    int Rows(AdvancedControl list) { return List(list)->model()->rowCount(); }
    std::string Cell(AdvancedControl list, int row, int column);
    // The background a row is painted with now.
    QColor Colour(AdvancedControl list, int row);
    std::string LastStatusLine();
    bool HasStatusLine(const std::string& line);

    TempDir dir_{"quorvane-advanced-gui"};
    std::vector<uint8_t> io8_;
    SimSerialRig rig_;
    std::unique_ptr<ScopedPortsEnv> ports_;
    ScriptedDialogServices services_;
    std::unique_ptr<CAdvancedUpgradeDlg> dialog_;
};

}  // namespace quorvane::test
