#pragma once
// A test that opens a modal dialog and waits for something to answer it
// would otherwise hang until ctest's limit when nothing does. The guard
// closes any modal dialog that stays open past its bound and fails the
// running test with the dialog's class, title and texts, so such a fault
// fails in seconds and says which dialog it was.
class QString;
class QWidget;

namespace pelorintest {

// Every test executable installs the guard at start (PELORIN_TEST_MAIN).
void installModalGuard();

// The longest a modal dialog may stay open; the default is far above any
// dialog's normal life in the tests, even on a busy machine. A test that
// keeps one open longer on purpose raises it and sets it back.
int modalBoundMs();
void setModalBoundMs(int ms);

// A modal widget's class, title and texts, for a failure message.
QString describeModal(QWidget *modal);
// Ends a modal widget's loop whatever its own ending does: rejected (or
// closed), and hidden when that left it open.
void closeModal(QWidget *modal);

} // namespace pelorintest
