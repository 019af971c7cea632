#compdef dirvex
# zsh completion for dirvex: option letters and long options, directories for
# operands, files for -F, --exclude-from and --fromfile=, the values of -V, --color,
# --hyperlink, --icons, --markdown, --sort, --charset, --du and --type.
# Options end at the first operand or "--", as dirvex reads them (-A, -S);
# option letters may be grouped, and take their argument attached or in the
# next word (-s).
#
# One row per option, in the order of the usage text: keep it in step with the
# option table of src/dirvex.cpp (tests/scripts/shell_completion_check.sh
# checks that every option dirvex reads is here).
local -a dirvex_options=(
  '-d[print only directories]'
  '-l[long listing: size and modification date]'
  '-t[long listing ordered by modification time, newest first]'
  '-z[long listing ordered by size, largest first]'
  '-r[reverse the order]'
  '*-f+[show only files whose name matches a pattern]:pattern: '
  '*-F+[read patterns from a file, one per line]:pattern file:_files'
  '-w+[output width]:width: '
  '-D+[list at most this many levels]:depth: '
  '-h[HTML, link targets beginning with the operand]'
  '-H[HTML with a BASE tag, link targets relative to the operand]'
  '-v[print the usage text]'
  '-V+[verbose (debug) output]:level:(1 2 3 4 5 6 7 8 9)'
  '-p[long listing: the mode as ls -l writes it]'
  '-u[long listing: the owner]'
  '-g[long listing: the group]'
  '-L+[list at most this many levels, as -D]:depth: '
  '-a[accepted: every entry is shown already]'
  '*--exclude=[leave out every entry whose name matches a pattern]:pattern: '
  '*--exclude-from=[read exclusion patterns from a file]:pattern file:_files'
  '--one-file-system[do not read directories on other file systems]'
  '--gitignore[leave out what git ignores, and .git]'
  '--git[show the git status letters of each entry]'
  '--json[a JSON document instead of the tree]'
  '--color=-[colour the names]::when:(auto always never)'
  '--html-page[one complete HTML page]'
  '--base=[prefix of the links of --html-page]:URL: '
  '--threads=[number of threads that read directories]:threads: '
  '--sort=[order of each directory]:order:(name time size version none)'
  '--charset=[characters that draw the branches]:charset:(ascii utf-8)'
  '--filelimit=[show at most this many entries of a directory]:entries: '
  '--hyperlink=-[names as terminal links to their files]::when:(auto always never)'
  '--fromfile=-[the tree of a list of paths, from a file or standard input]::list file:_files'
  '--null[with --fromfile: the paths end in NUL bytes (git ls-files -z)]'
  '--du=-[directory sizes: the total of each subtree]::mode:(apparent disk inodes)'
  '--octal[long listing: the mode in octal]'
  '--numeric-ids[owners and groups as numbers]'
  '--inodes[long listing: the inode number]'
  '--links[long listing: the number of hard links]'
  '--no-dotfiles[leave out the entries whose name begins with a dot]'
  '--type=[show only the non-directories of these types]:types:(f d l p s b c x e)'
  '--percent[with --du: the share of each entry in its directory, with a bar]'
  '--min-size=[hide entries smaller than this size, still counted]:size: '
  '--newest[with --du: the newest change below each directory as its date]'
  '--no-config[do not read the defaults file of DIRVEX_CONFIG_PATH]'
  '--icons=-[a Nerd Fonts glyph before each name]::when:(auto always never)'
  '--markdown=-[a Markdown nested list instead of the tree]::style:(plain links)'
  '--paths[one path a line instead of the tree, as find prints them]'
  '--paths0[one path each ended by a NUL byte, as find -print0]'
  '--human-readable[long listing, sizes in powers of 1024 with a unit letter]'
  '--prune[leave out directories in which no file is shown]'
  '--dirs-first[directories before the other entries]'
  '--summary[count the shown directories and files after each tree]'
  '--help[print the usage text and the long options]'
  '--version[print the version and the licence]'
)

_arguments -s -S -A '-*' : $dirvex_options '*:directory:_files -/'
