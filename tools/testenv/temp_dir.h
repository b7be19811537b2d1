// Scratch files for tests that run the real programs.
#pragma once

#include <string>

namespace testenv {

// A fresh private directory, removed with its files at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Returns `path`, so a fixture can be written where it is used.
std::string write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace testenv
