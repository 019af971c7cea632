// The WHEN word of --color, --hyperlink and --icons: always, never or auto (only on a
// terminal), with the aliases other GNU tools accept.
#pragma once

enum when_t { WHEN_NEVER, WHEN_ALWAYS, WHEN_AUTO };

/// Reads word (null: the option given alone, "always") into *when; false when it is none of the words.
bool when_read(const char *word, when_t *when);
