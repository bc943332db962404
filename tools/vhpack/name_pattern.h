// What vhpack create leaves out: shell patterns on the path below the
// folder, as tar's --exclude takes them, and the version-control folders
// and files that tar's --exclude-vcs names.
#ifndef VARNHOLT_TOOLS_VHPACK_NAME_PATTERN_H
#define VARNHOLT_TOOLS_VHPACK_NAME_PATTERN_H

#include <string>
#include <vector>

// Does the shell pattern match the whole text? '*' matches any run of
// characters ('/' included), '?' any one, "[...]" one of a set ("[!...]"
// or "[^...]": one not in it, with ranges such as a-z), and '\' takes the
// next character as it is.
bool MatchesPattern(const char* pattern, const char* text);

// Is the path (below the packed folder, '/' between components) left out
// by one of the patterns? As tar does, a pattern matches the whole path or
// any end of it that begins at a component: "Thumbs.db" leaves out every
// Thumbs.db, "Saves/*" everything below every Saves folder.
bool IsExcluded(const std::string& path, const std::vector<std::string>& patterns);

// The names that --exclude-vcs leaves out, wherever they are.
const std::vector<std::string>& VersionControlPatterns();

#endif
