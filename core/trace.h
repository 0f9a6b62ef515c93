// Developers' debug trace: printf-style lines to the debugger output, indented two spaces per
// nesting level of the calling thread, at most 199 characters per line (indentation included).
// Any thread may call these; each thread has its own nesting level.
#pragma once

namespace HV {

// Formats and writes one line (no terminator added).
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Raise / lower the calling thread's nesting level. A negative level means no indentation.
void TraceIndentBegin();
void TraceIndentEnd();

}  // namespace HV
