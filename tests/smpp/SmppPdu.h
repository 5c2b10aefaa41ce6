// Kept for builds that include the SMPP test PDUs by their old path; the
// header lives with the other protocols' helpers in tests/support.
#pragma once

#include "../support/SmppPdu.h"
