#pragma once

class QAbstractButton;
class QComboBox;

namespace settings {

// Return (or Enter) typed in an editable combo box presses `button`, as it does in the
// window's other one-line fields. Without this the box's line edit takes the key whenever it
// shows an inline completion (the rest of a known address, selected), and the window does
// nothing. The completed text stays as shown, so what is pressed acts on what the operator
// sees. The key is taken on the box and on its line edit, wherever the focus is.
void pressOnReturn(QComboBox* box, QAbstractButton* button);

}  // namespace settings
