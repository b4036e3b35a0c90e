/*
 * Reads the current directory before chdir replaces it, so that the destructor has a path to
 * return to.
 */
#include "support/ScopedCurrentDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/PathUtil.h"

namespace quorvane::test {

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& directory)
    : previous_(CurrentDirectory()) {
    EXPECT_EQ(chdir(directory.c_str()), 0) << directory;
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
    // Without a saved path the directory stays.
    if (!previous_.empty()) {
        EXPECT_EQ(chdir(previous_.c_str()), 0) << previous_;
    }
}

}  // namespace quorvane::test
