// The glyphs of --icons: data only, read by icons.cpp. Every glyph is a Nerd Fonts
// code point in the Private Use Area (U+E000-U+F8FF), written as its UTF-8 bytes;
// a terminal with a Nerd Font draws each in one column. To add a name or an
// extension, add a row: names match whole and exactly, extensions (the text after
// the last '.') ignoring ASCII case. The first row that matches wins.
#pragma once

namespace icons_table {

// ---- By type ----
inline constexpr const char directory[] = "\xef\x81\xbb";     // U+F07B folder
inline constexpr const char symlink[] = "\xef\x92\x81";       // U+F481 file symlink
inline constexpr const char executable[] = "\xef\x80\x93";    // U+F013 cog
inline constexpr const char char_device[] = "\xef\x84\x9c";   // U+F11C keyboard
inline constexpr const char block_device[] = "\xef\x82\xa0";  // U+F0A0 hard disk
inline constexpr const char fifo[] = "\xef\x83\xac";          // U+F0EC exchange
inline constexpr const char socket[] = "\xef\x87\xa6";        // U+F1E6 plug
inline constexpr const char file[] = "\xef\x85\x9b";          // U+F15B file
inline constexpr const char unknown[] = "\xef\x84\xa8";       // U+F128 question

// Glyphs that several rows share.
inline constexpr const char code[] = "\xef\x87\x89";          // U+F1C9 file code
inline constexpr const char image[] = "\xef\x87\x85";         // U+F1C5 file image
inline constexpr const char audio[] = "\xef\x87\x87";         // U+F1C7 file audio
inline constexpr const char video[] = "\xef\x87\x88";         // U+F1C8 file video
inline constexpr const char archive[] = "\xef\x87\x86";       // U+F1C6 file archive
inline constexpr const char text[] = "\xef\x85\x9c";          // U+F15C file text
inline constexpr const char word[] = "\xef\x87\x82";          // U+F1C2 file word
inline constexpr const char sheet[] = "\xef\x87\x83";         // U+F1C3 file excel
inline constexpr const char slides[] = "\xef\x87\x84";        // U+F1C4 file powerpoint
inline constexpr const char binary[] = "\xef\x91\xb1";        // U+F471 file binary
inline constexpr const char shell[] = "\xef\x92\x89";         // U+F489 terminal
inline constexpr const char config[] = "\xee\x98\x95";        // U+E615 config
inline constexpr const char git[] = "\xee\x9c\x82";           // U+E702 git
inline constexpr const char database[] = "\xee\x9c\x86";      // U+E706 database
inline constexpr const char markdown[] = "\xef\x92\x8a";      // U+F48A markdown
inline constexpr const char c[] = "\xee\x98\x9e";             // U+E61E C
inline constexpr const char cpp[] = "\xee\x98\x9d";           // U+E61D C++
inline constexpr const char header[] = "\xef\x83\xbd";        // U+F0FD h square
inline constexpr const char python[] = "\xee\x98\x86";        // U+E606 python
inline constexpr const char javascript[] = "\xee\x9d\x8e";    // U+E74E javascript
inline constexpr const char typescript[] = "\xee\x98\xa8";    // U+E628 typescript
inline constexpr const char rust[] = "\xee\x9e\xa8";          // U+E7A8 rust
inline constexpr const char go[] = "\xee\x98\xa7";            // U+E627 go
inline constexpr const char java[] = "\xee\x9c\xb8";          // U+E738 java
inline constexpr const char ruby[] = "\xee\x9c\xb9";          // U+E739 ruby
inline constexpr const char docker[] = "\xef\x8c\x88";        // U+F308 docker
inline constexpr const char npm[] = "\xee\x9c\x9e";           // U+E71E npm
inline constexpr const char lock[] = "\xef\x80\xa3";          // U+F023 lock
inline constexpr const char book[] = "\xef\x80\xad";          // U+F02D book (licences)
inline constexpr const char make[] = "\xee\x99\xb3";          // U+E673 makefile

struct name_row_t {
    const char *name;    // the whole name
    const char *glyph;
};

struct extension_row_t {
    const char *extension;   // after the last '.', lower case
    const char *glyph;
};

// Directories by name.
inline constexpr name_row_t directory_names[] = {
    {".git", "\xee\x97\xbb"},           // U+E5FB folder git
    {".github", "\xee\x97\xbd"},        // U+E5FD folder github
    {".config", "\xee\x97\xbc"},        // U+E5FC folder config
    {"node_modules", "\xee\x97\xba"},   // U+E5FA folder npm
};

// Files by name, ahead of their extension.
inline constexpr name_row_t file_names[] = {
    {"Makefile", make},       {"makefile", make},         {"GNUmakefile", make},
    {"CMakeLists.txt", config}, {"meson.build", config},  {"configure", shell},
    {"Dockerfile", docker},   {"docker-compose.yml", docker},
    {"package.json", npm},    {"package-lock.json", npm},
    {"Cargo.toml", rust},     {"Cargo.lock", rust},       {"go.mod", go},    {"go.sum", go},
    {"Gemfile", ruby},        {"Rakefile", ruby},
    {".gitignore", git},      {".gitattributes", git},    {".gitmodules", git}, {".mailmap", git},
    {".bashrc", shell},       {".profile", shell},        {".zshrc", shell},
    {".editorconfig", config},
    {"LICENSE", book},        {"COPYING", book},
};

// Files by extension.
inline constexpr extension_row_t extensions[] = {
    // Languages
    {"c", c},            {"h", header},       {"cc", cpp},         {"cpp", cpp},        {"cxx", cpp},
    {"hh", header},      {"hpp", header},     {"hxx", header},     {"py", python},      {"pyi", python},
    {"js", javascript},  {"mjs", javascript}, {"ts", typescript},  {"tsx", typescript}, {"rs", rust},
    {"go", go},          {"java", java},      {"rb", ruby},        {"sh", shell},       {"bash", shell},
    {"zsh", shell},      {"fish", shell},     {"lua", "\xee\x98\xa0"},    // U+E620 lua
    {"php", "\xee\x9c\xbd"},                  // U+E73D php
    {"swift", "\xee\x9d\x95"},                // U+E755 swift
    {"kt", "\xee\x98\xb4"},                   // U+E634 kotlin
    {"hs", "\xee\x9d\xb7"},                   // U+E777 haskell
    {"pl", "\xee\x9d\xa9"},                   // U+E769 perl
    {"html", "\xef\x84\xbb"}, {"htm", "\xef\x84\xbb"},   // U+F13B html5
    {"css", "\xee\x9d\x89"},                  // U+E749 css3
    {"json", "\xee\x98\x8b"},                 // U+E60B json
    {"sql", database},   {"db", database},    {"sqlite", database},
    {"xml", code},       {"yml", config},     {"yaml", config},    {"toml", config},    {"ini", config},
    {"conf", config},    {"cmake", config},   {"mk", make},        {"vim", "\xee\x98\xab"},   // U+E62B vim
    // Documents
    {"md", markdown},    {"markdown", markdown}, {"txt", text},    {"rst", text},       {"tex", text},
    {"pdf", "\xef\x87\x81"},                  // U+F1C1 file pdf
    {"doc", word},       {"docx", word},      {"odt", word},       {"rtf", word},
    {"xls", sheet},      {"xlsx", sheet},     {"ods", sheet},      {"csv", sheet},
    {"ppt", slides},     {"pptx", slides},    {"odp", slides},
    // Images, sound, video
    {"png", image},      {"jpg", image},      {"jpeg", image},     {"gif", image},      {"bmp", image},
    {"svg", image},      {"webp", image},     {"ico", image},      {"tif", image},      {"tiff", image},
    {"mp3", audio},      {"wav", audio},      {"flac", audio},     {"ogg", audio},      {"opus", audio},
    {"m4a", audio},      {"mp4", video},      {"mkv", video},      {"webm", video},     {"avi", video},
    {"mov", video},
    // Archives and packages
    {"zip", archive},    {"tar", archive},    {"gz", archive},     {"tgz", archive},    {"bz2", archive},
    {"xz", archive},     {"zst", archive},    {"7z", archive},     {"rar", archive},    {"deb", archive},
    {"rpm", archive},    {"jar", archive},    {"iso", block_device},
    // Build output
    {"o", binary},       {"a", binary},       {"so", binary},      {"obj", binary},     {"exe", binary},
    {"lock", lock},      {"diff", "\xef\x91\x80"}, {"patch", "\xef\x91\x80"},   // U+F440 diff
    {"ttf", "\xef\x80\xb1"}, {"otf", "\xef\x80\xb1"},                            // U+F031 font
};

}  // namespace icons_table
