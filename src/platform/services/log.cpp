/*
 * Formats printf-style warnings and errors and writes each to standard error with its level. Both
 * public functions pass their arguments to Emit, whose 1024-byte buffer cuts longer messages
 * short.
 */
#include "platform/services/services_internal.h"

#include <cstdarg>
#include <cstdio>

namespace {
void Emit(const char* level, const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    std::fprintf(stderr, "[%s] services: %s\n", level, line);
}
}  // namespace

void ServicesWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit("warning", format, args);
    va_end(args);
}

void ServicesError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit("error", format, args);
    va_end(args);
}
