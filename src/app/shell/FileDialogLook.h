#pragma once

class QFileDialog;

namespace vantrel {

// Gives Qt's own file dialog the application's look before it opens: text in Inter, as every
// screen of the application has it, and a size at which the list's columns (size, kind, date)
// show whole beside the names rather than cut to "598...tes". Left alone, the dialog opens small,
// in the system's sans, with columns sized for a shorter font and date format. Call it once the
// dialog's options are set, before exec().
void applyFileDialogLook(QFileDialog& dialog);

}  // namespace vantrel
