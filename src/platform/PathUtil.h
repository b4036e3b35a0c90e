#pragma once

#include <string>

namespace quorvane {

// POSIX paths. Names written on other systems may use '\' as their separator and may differ
// from the files on disk in letter case; these helpers bridge both.

// Bounds of ResolvePathIgnoringCase: longer paths, more components, or a directory with more
// entries than this are not resolved.
inline constexpr size_t kMaxResolvedPathLength = 4096;
inline constexpr int kMaxResolvedComponents = 128;
inline constexpr int kMaxDirectoryEntries = 100000;

// True when path begins with '/'.
bool IsAbsolutePath(const std::string& path);
// dir and name joined by exactly one '/'; an empty dir gives name, an empty name gives dir.
std::string JoinPath(const std::string& dir, const std::string& name);
// name as a full path: a relative name joined to the current directory (name as it is when
// that cannot be read).
std::string FullPathOf(const std::string& name);
// The directory part without its trailing '/': "/a/b" for "/a/b/c", "/" for "/c", "" for "c".
std::string DirectoryOf(const std::string& path);
// The part after the last '/': "c" for "/a/b/c", the whole text when there is no '/'.
std::string FileNameOf(const std::string& path);
// text with every '\' replaced by '/'.
std::string ToPosixSeparators(const std::string& text);
// True when path names an existing regular file (symbolic links followed).
bool FileExists(const std::string& path);
// path itself when it exists as written; otherwise the existing path that matches it when
// letter case is ignored, found component by component (a component that exists exactly as
// written is taken as it is; among several that differ only in case, the first in byte order).
// Empty when nothing matches or a bound is exceeded. The result keeps path's form: relative
// stays relative, and empty and "." components are dropped.
std::string ResolvePathIgnoringCase(const std::string& path);

// The process's current directory; empty when it cannot be read (removed, or too long).
std::string CurrentDirectory();
// name as a full path: unchanged when absolute, else joined to directory with one '/'.
std::string FullPathIn(const std::string& directory, const std::string& name);

}  // namespace quorvane
