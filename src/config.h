// Defaults set once: options read from the file that DIRVEX_CONFIG_PATH names,
// in front of the command line's, so that the command line's come later and win.
#pragma once

/// Checks that words[0..count) are one whole option line; null when they are, else the reason.
using config_check_t = const char *(*)(int count, char **words);

/// The file DIRVEX_CONFIG_PATH names; null when the variable is unset or empty.
const char *config_path();
/// Splits one line of the file into *words (at most two): none for a blank or comment line,
/// else the option and, after the first blanks, its argument. Edits line in place.
int config_line_words(char *line, char *words[2]);
/// argv (*argc words, at least one) with the words of the file at path put after word 0, each
/// line checked by check; *argc is updated. Null, after a message that begins with progname
/// and names the file (and the line), when the file cannot be read or a line is bad.
char **config_prepend(const char *progname, const char *path, int *argc, char **argv, config_check_t check);
/// Tells the usage text's note where the option read at word index came from.
void config_note_word(int index);
/// After the options: from here on an error is about options of both sources.
void config_note_done();
/// Writes, ahead of the usage text, the line of the file behind the option in error, or
/// that the file's options were read first; nothing when no file was read.
void config_usage_note(const char *progname);
