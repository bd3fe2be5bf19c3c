// A fresh temporary host folder, removed with its content when it goes.
#ifndef ZORPA_COMMON_TEMP_FOLDER_H
#define ZORPA_COMMON_TEMP_FOLDER_H

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sim {

class TempFolder {
  public:
    // `prefix` starts the folder's name; throws std::runtime_error when the
    // folder cannot be made.
    explicit TempFolder(const std::string& prefix = "zorpa-") {
        std::string p = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (mkdtemp(p.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = p;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace sim

#endif
