// Messages about --gitignore's rule files that could not be opened for want of
// descriptors, said as an unreadable directory is. Main thread; malloc.
#pragma once

#include <cstddef>

/// A rule file name in the directory at path dir that could not be opened. A dir
/// that ends in a slash (an operand written so) takes no second one.
void rule_report_no_fd(const char *dir, const char *name);
/// The open of name (or, for null, of the directory itself) in the directory
/// levels above the operand (operand/../..), refused for want of descriptors.
void rule_report_up(const char *operand, size_t levels, const char *name);
