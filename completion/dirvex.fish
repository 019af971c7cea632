# fish completion for dirvex: option letters and long options, directories for
# operands, files for -F, --exclude-from and --fromfile=, the values of -V, --color,
# --hyperlink, --icons, --markdown, --sort, --charset, --du and --type.
# Options end at the first operand or "--", as dirvex reads them, so from
# there on only directories are offered.

# One row per option, in the order of the usage text: letter, long name, kind
# of argument, description. Keep it in step with the option table of
# src/dirvex.cpp (tests/scripts/shell_completion_check.sh checks that every
# option dirvex reads is here). Kinds: "" none, text (any word), file, level,
# sort and charset (their words), when (optional: auto, always, never),
# list (optional: a file), du (optional: apparent, disk, inodes), markdown (optional:
# plain, links), type (its letters).
set -l dirvex_options \
    'd|||print only directories' \
    'l|||long listing: size and modification date' \
    't|||long listing ordered by modification time, newest first' \
    'z|||long listing ordered by size, largest first' \
    'r|||reverse the order' \
    'f||text|show only files whose name matches a pattern' \
    'F||file|read patterns from a file, one per line' \
    'w||text|output width' \
    'D||text|list at most this many levels' \
    'h|||HTML, link targets beginning with the operand' \
    'H|||HTML with a BASE tag, link targets relative to the operand' \
    'v|||print the usage text' \
    'V||level|verbose (debug) output' \
    'p|||long listing: the mode as ls -l writes it' \
    'u|||long listing: the owner' \
    'g|||long listing: the group' \
    'L||text|list at most this many levels, as -D' \
    'a|||accepted: every entry is shown already' \
    '|exclude|text|leave out every entry whose name matches a pattern' \
    '|exclude-from|file|read exclusion patterns from a file' \
    '|one-file-system||do not read directories on other file systems' \
    '|gitignore||leave out what git ignores, and .git' \
    '|git||show the git status letters of each entry' \
    '|json||a JSON document instead of the tree' \
    '|color|when|colour the names' \
    '|html-page||one complete HTML page' \
    '|base|text|prefix of the links of --html-page' \
    '|threads|text|number of threads that read directories' \
    '|sort|sort|order of each directory' \
    '|charset|charset|characters that draw the branches' \
    '|filelimit|text|show at most this many entries of a directory' \
    '|hyperlink|when|names as terminal links to their files' \
    '|fromfile|list|the tree of a list of paths, from a file or standard input' \
    '|null||with --fromfile: the paths end in NUL bytes (git ls-files -z)' \
    '|du|du|directory sizes: the total of each subtree' \
    '|octal||long listing: the mode in octal' \
    '|numeric-ids||owners and groups as numbers' \
    '|inodes||long listing: the inode number' \
    '|links||long listing: the number of hard links' \
    '|no-dotfiles||leave out the entries whose name begins with a dot' \
    '|type|type|show only the non-directories of these types' \
    '|percent||with --du: the share of each entry in its directory, with a bar' \
    '|min-size|text|hide entries smaller than this size, still counted' \
    '|newest||with --du: the newest change below each directory as its date' \
    '|no-config||do not read the defaults file of DIRVEX_CONFIG_PATH' \
    '|icons|when|a Nerd Fonts glyph before each name' \
    '|markdown|markdown|a Markdown nested list instead of the tree' \
    '|paths||one path a line instead of the tree, as find prints them' \
    '|paths0||one path each ended by a NUL byte, as find -print0' \
    '|human-readable||long listing, sizes in powers of 1024 with a unit letter' \
    '|prune||leave out directories in which no file is shown' \
    '|dirs-first||directories before the other entries' \
    '|summary||count the shown directories and files after each tree' \
    '|help||print the usage text and the long options' \
    '|version||print the version and the licence'

# Letters whose argument is the rest of the word or the next word.
set -g __dirvex_arg_letters
# Long options whose argument may be the next word.
set -g __dirvex_arg_longs

# True while the word being completed can be an option or an option's
# argument: no operand and no "--" before it, read the way getopt reads them.
function __dirvex_options_open
    set -l words (commandline -opc)
    set -e words[1]
    set -l pending 0
    for word in $words
        if test $pending -eq 1
            set pending 0
            continue
        end
        switch $word
            case --
                return 1
            case '--*=*'
                continue
            case '--*'
                contains -- (string sub -s 3 -- $word) $__dirvex_arg_longs; and set pending 1
            case '-?*'
                # The first letter that takes an argument ends the group; the
                # argument is the rest of the word, or the next word.
                set -l letters (string split '' -- (string sub -s 2 -- $word))
                for i in (seq (count $letters))
                    if contains -- $letters[$i] $__dirvex_arg_letters
                        test $i -eq (count $letters); and set pending 1
                        break
                    end
                end
            case '*'
                return 1
        end
    end
    return 0
end

complete -c dirvex -f
complete -c dirvex -n 'not string match -q -- "--*=*" (commandline -ct)' \
    -a '(__fish_complete_directories (commandline -ct) directory)'

for row in $dirvex_options
    set -l field (string split '|' -- $row)
    set -l option
    test -n "$field[1]"; and set -a option -s $field[1]
    test -n "$field[2]"; and set -a option -l $field[2]
    set -l argument
    switch "$field[3]"
        case text
            set argument -x
        case file
            set argument -r -F
        case level
            set argument -x -a '1 2 3 4 5 6 7 8 9'
        case when
            set argument -a 'auto always never'
        case list
            set argument -F
        case sort
            set argument -x -a 'name time size version none'
        case charset
            set argument -x -a 'ascii utf-8'
        case du
            set argument -a 'apparent disk inodes'
        case markdown
            set argument -a 'plain links'
        case type
            set argument -x -a 'f d l p s b c x e'
    end
    if contains -- "$field[3]" text file level sort charset type
        test -n "$field[1]"; and set -a __dirvex_arg_letters $field[1]
        test -n "$field[2]"; and set -a __dirvex_arg_longs $field[2]
    end
    complete -c dirvex $option $argument -n __dirvex_options_open -d $field[4]
end
