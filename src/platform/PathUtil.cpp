/*
 * Joins, splits and looks up POSIX paths, some purely as text, others against the file system.
 * ResolvePathIgnoringCase tries the path as written first, then walks its components from the root
 * or the current directory, reading a directory only where the exact name is missing. Failure
 * shows as an empty string or false. Nothing is cached, so an answer about the disk holds only for
 * the moment of the call.
 */
#include "platform/PathUtil.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace quorvane {

namespace {

bool Exists(const std::string& path, bool mustBeDirectory) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    // stat follows symbolic links, so a link to a directory counts as a directory.
    return !mustBeDirectory || S_ISDIR(info.st_mode);
}

// Splits at '/', dropping empty and "." components; false when there are too many.
bool SplitComponents(const std::string& path, std::vector<std::string>* components) {
    size_t start = 0;
    // start equals the size after a trailing '/', which gives one last empty part that is dropped.
    // "a//./b" yields "a" and "b"; ".." is kept like a name.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (static_cast<int>(components->size()) >= kMaxResolvedComponents) {
                return false;
            }
            components->push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

// The name in directory that equals component ignoring case and has the wanted kind; empty when
// there is none or the directory cannot be read within the bound.
std::string FindIgnoringCase(const std::string& directory, const std::string& component,
                             bool mustBeDirectory) {
    // An empty directory is the start of a relative walk, where nothing has been resolved yet.
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::vector<std::string> matches;
    bool withinBound = true;
    int entries = 0;
    while (const dirent* entry = readdir(dir)) {
        if (++entries > kMaxDirectoryEntries) {
            withinBound = false;
            break;
        }
        if (strcasecmp(entry->d_name, component.c_str()) == 0) {
            matches.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    if (!withinBound) {
        return {};
    }
    // readdir promises no order; sorting makes the choice repeatable. "README" comes before
    // "Readme" because 'E' is the smaller byte.
    std::sort(matches.begin(), matches.end());
    for (const std::string& name : matches) {
        // The kind is checked per candidate, so a file "DATA" does not hide a directory "data"
        // when more components follow.
        if (Exists(JoinPath(directory, name), mustBeDirectory)) {
            return name;
        }
    }
    return {};
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    if (name.empty()) {
        return dir;
    }
    const bool dirEnds = dir.back() == '/';
    const bool nameBegins = name.front() == '/';
    // Only the one doubled '/' at the joint is removed; "a/" and "/b" give "a/b".
    if (dirEnds && nameBegins) {
        return dir + name.substr(1);
    }
    if (dirEnds || nameBegins) {
        return dir + name;
    }
    return dir + "/" + name;
}

std::string FullPathOf(const std::string& name) {
    const std::string cwd = CurrentDirectory();
    return cwd.empty() ? name : FullPathIn(cwd, name);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    // Skips a whole run of slashes: for "/a//b" the last '/' is at 3 and the search stops at 1,
    // giving "/a". Only slashes up to there, as in "//c", means the root.
    size_t end = path.find_last_not_of('/', slash);
    if (end == std::string::npos) {
        return "/";
    }
    return path.substr(0, end + 1);
}

std::string FileNameOf(const std::string& path) {
    // A path that ends in '/' has an empty file name.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ToPosixSeparators(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ResolvePathIgnoringCase(const std::string& path) {
    if (path.empty() || path.size() > kMaxResolvedPathLength) {
        return {};
    }
    if (Exists(path, false)) {
        return path;
    }
    std::vector<std::string> components;
    if (!SplitComponents(path, &components) || components.empty()) {
        return {};
    }
    std::string resolved = IsAbsolutePath(path) ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const std::string& component = components[i];
        std::string name = component;
        // Every component but the last must be a directory. An exact name of the wrong kind also
        // goes to the search.
        if (!Exists(JoinPath(resolved, component), !last)) {
            name = FindIgnoringCase(resolved, component, !last);
            if (name.empty()) {
                return {};
            }
        }
        resolved = JoinPath(resolved, name);
    }
    return resolved;
}

std::string CurrentDirectory() {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) {
        return {};
    }
    return directory;
}

std::string FullPathIn(const std::string& directory, const std::string& name) {
    return IsAbsolutePath(name) ? name : JoinPath(directory, name);
}

}  // namespace quorvane
