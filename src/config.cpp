// Defaults set once. The file that DIRVEX_CONFIG_PATH names holds one option per
// line, written as on the command line: "-l", "-w 100" or "-w100", "--sort=time" or
// "--sort time". Blanks around a line are dropped; an argument is the rest of the
// line after the first blanks or after the "=" of a long option (inner blanks
// kept), so "-f my file*" and "--exclude=My Documents" work; a line whose first non-blank
// is "#" is a comment, as is an empty one. Its words go in front of the command
// line's, so the parser reads them first and a later option overrides them; each
// line is checked alone first, so that no line can take a word of the command line
// as its argument or end the options early.
//
// Only the main thread runs this, before the options are read. The words and line
// texts are the platform's copies (kept out of the pools, so that the pool report
// stays the same with and without a file) and live for the whole run.
#include "config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct config_word_t {
    int line;           // line number in the file
    const char *text;   // the line as written, blanks around it dropped
};

const char *read_path = nullptr;        // the file the words came from; null when none was read
config_word_t *word_lines = nullptr;    // for each word after word 0 that came from the file
int file_words = 0;                     // entries in word_lines
int noted_word = 0;                     // 1 + index in word_lines of the option being read, 0 for none
char **run_words = nullptr;             // the words read for the run, kept for its whole length
bool options_done = false;              // every option read: errors now involve both sources

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A copy by the platform's allocator; ends the run as every exhausted allocation does.
char *copy_of(const char *text) {
    char *copy = strdup(text);
    if (!copy) {
        fputs("Abort Memory exhaust.\n", stderr);
        exit(2);
    }
    return copy;
}

// Grows an array of the platform's allocator to hold n entries of size bytes.
void *grown(void *array, size_t n, size_t size) {
    void *bigger = realloc(array, n * size);
    if (!bigger) {
        fputs("Abort Memory exhaust.\n", stderr);
        exit(2);
    }
    return bigger;
}

// Drops the blanks around line (the end in place); returns its first non-blank.
char *trim(char *line) {
    while (blank(*line)) line++;
    size_t len = strlen(line);
    while (len > 0 && blank(line[len - 1])) line[--len] = '\0';
    return line;
}

// The reason a line's first word is no option, before the parser sees it: an
// operand or "--" would end the options and make the command line's operands.
const char *shape_refusal(const char *word) {
    if (word[0] != '-' || word[1] == '\0') return "not an option (one option a line, beginning with '-')";
    if (strcmp(word, "--") == 0) return "'--' cannot end the options here";
    return nullptr;
}

}  // namespace

const char *config_path() {
    const char *path = getenv("DIRVEX_CONFIG_PATH");
    return path && *path ? path : nullptr;
}

int config_line_words(char *line, char *words[2]) {
    line = trim(line);
    if (*line == '\0' || *line == '#') return 0;
    words[0] = line;
    char *gap = line;
    while (*gap && !blank(*gap)) gap++;
    // "--name=value" is whole: its value is the rest of the line, as after a blank.
    bool long_with_value = line[1] == '-' && memchr(line, '=', static_cast<size_t>(gap - line));
    if (*gap == '\0' || long_with_value) return 1;
    *gap++ = '\0';
    while (blank(*gap)) gap++;
    words[1] = gap;
    return 2;
}

char **config_prepend(const char *progname, const char *path, int *argc, char **argv, config_check_t check) {
    FILE *fp = fopen(path, "r");
    if (!fp) {
        fprintf(stderr, "%s: %s: cannot open: %s\n", progname, path, strerror(errno));
        return nullptr;
    }
    char **words = nullptr, *line = nullptr;
    size_t cap = 0;
    int count = 0, number = 0;
    bool bad = false;
    errno = 0;   // getline's end of file leaves it; a read error sets it
    while (getline(&line, &cap, fp) >= 0) {
        number++;
        char *trimmed = trim(line), *pair[2];
        if (*trimmed == '\0' || *trimmed == '#') continue;
        char *text = copy_of(trimmed);
        int n = config_line_words(trimmed, pair);
        const char *why = shape_refusal(pair[0]);
        if (!why) why = check(n, pair);
        if (why) {
            fprintf(stderr, "%s: %s:%d: %s: %s\n", progname, path, number, why, text);
            free(text);
            bad = true;
            break;
        }
        words = static_cast<char **>(grown(words, count + 2, sizeof *words));
        word_lines = static_cast<config_word_t *>(grown(word_lines, count + 2, sizeof *word_lines));
        for (int i = 0; i < n; i++) {
            words[count] = copy_of(pair[i]);
            word_lines[count++] = {number, text};
        }
    }
    bool failed = !bad && ferror(fp);
    int err = errno;
    fclose(fp);
    free(line);
    if (failed) fprintf(stderr, "%s: %s: cannot read: %s\n", progname, path, strerror(err));
    if (bad || failed) {
        for (int i = 0; i < count; i++) free(words[i]);   // word_lines keeps its texts for the messages
        free(words);
        return nullptr;
    }
    char **all = static_cast<char **>(grown(nullptr, static_cast<size_t>(count) + *argc + 1, sizeof *all));
    run_words = all;
    all[0] = argv[0];
    for (int i = 0; i < count; i++) all[1 + i] = words[i];
    for (int i = 1; i <= *argc; i++) all[count + i] = argv[i];   // argv[argc], the null, included
    free(words);
    *argc += count;
    file_words = count;
    read_path = path;
    return all;
}

void config_note_word(int index) {
    noted_word = index >= 1 && index <= file_words ? index : 0;
}

void config_note_done() {
    noted_word = 0;
    options_done = true;
}

void config_usage_note(const char *progname) {
    if (!read_path) return;
    if (noted_word > 0) {
        const config_word_t &w = word_lines[noted_word - 1];
        fprintf(stderr, "%s: %s:%d: %s\n", progname, read_path, w.line, w.text);
    } else if (options_done) {
        fprintf(stderr, "%s: the options of %s were read first (--no-config leaves them out)\n", progname, read_path);
    }
}
