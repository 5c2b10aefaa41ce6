// What the shared library exports. It is built with hidden visibility, so
// only the classes and routines marked TLVN_API are part of its interface;
// everything else (internal helpers, the INI reader) stays inside it.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TLVN_API __attribute__((visibility("default")))
#else
#define TLVN_API
#endif
