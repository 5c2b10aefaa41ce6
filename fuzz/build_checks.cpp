// Compile-time checks of this build, which is always sanitized (see
// CMakeLists.txt): the library must notice, with clang as with gcc, or its
// threads overflow the small stack under the sanitizers' records.
#include "bcThread.h"

static_assert(TThread::kStackSize >= 1024 * 1024, "a sanitized build gives its threads the small stack");
