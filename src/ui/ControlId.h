#pragma once

#include <QWidget>

namespace quorvane {

// Every control of a dialog template carries its documented control id twice: in its object
// name (for example "upgradeButton_1013") and as the dynamic property "controlId" (1013), which
// is what the code and the tests look controls up by. In a .ui file:
//   <property name="controlId" stdset="0"><number>1013</number></property>
inline constexpr const char* kControlIdProperty = "controlId";
// The framework's ids of the OK and Cancel buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The control of root (or root itself) whose controlId is id; null when there is none.
QWidget* FindControl(const QWidget* root, int id);
// The same, cast to the control's class; null when there is none or it is of another class.
template <typename T>
T* FindControl(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}
// The control id of widget; 0 when it has none.
int ControlIdOf(const QWidget* widget);
// Gives widget a control id (for controls made in code rather than in a template).
void SetControlId(QWidget* widget, int id);

}  // namespace quorvane
