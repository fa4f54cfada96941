#pragma once
// A stand-in for the kernel's input devices, for machines without /dev/input:
// a folder of FIFOs named like evdev nodes, each with the capability
// description sysfs would give beside it ("eventN.capabilities/ev", "key",
// "rel", "abs"), into which a test writes input_event records. Point
// ORVO_INPUT_DEVICES at `folder()`.

#include "orvo_test_support/temp_dir.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvo::test_support {

class InputDevicesStandIn {
public:
    InputDevicesStandIn() = default;
    ~InputDevicesStandIn() {
        for (auto& [name, fd] : writers_) ::close(fd);
    }
    InputDevicesStandIn(const InputDevicesStandIn&) = delete;
    InputDevicesStandIn& operator=(const InputDevicesStandIn&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }

    // The folder to another user (a desktop session's), who may then list it and read
    // the capability descriptions; with `devices` also the devices themselves.
    void give_to(uid_t uid, gid_t gid, bool devices) {
        namespace fs = std::filesystem;
        auto own = [&](const fs::path& p) {
            if (::chown(p.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give " + p.string() + " away");
        };
        own(dir_.path());
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            const bool device = entry.is_fifo();
            if (!device || devices) own(entry.path());
        }
    }

    // A mouse: buttons, relative motion and both wheels.
    void add_pointer(const std::string& name) {
        add(name, {{"ev", "7"}, {"key", bits({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE})}, {"rel", bits({REL_X, REL_Y, REL_HWHEEL, REL_WHEEL})}});
    }
    // A keyboard: every key code below 128.
    void add_keyboard(const std::string& name) {
        std::vector<unsigned> keys;
        for (unsigned k = 1; k < 128; ++k) keys.push_back(k);
        add(name, {{"ev", "120013"}, {"key", bits(keys)}});
    }
    // A device of other keys only (a power button): neither keyboard nor pointer.
    void add_power_button(const std::string& name) { add(name, {{"ev", "3"}, {"key", bits({KEY_POWER})}}); }

    // Writes records, each followed by nothing: a test adds the SYN_REPORT it wants.
    void write(const std::string& name, const std::vector<input_event>& records) {
        const int fd = writer(name);
        const auto* bytes = reinterpret_cast<const char*>(records.data());
        const std::size_t size = records.size() * sizeof(input_event);
        if (::write(fd, bytes, size) != static_cast<ssize_t>(size)) throw std::runtime_error("the stand-in device took no record");
    }
    static input_event record(unsigned short type, unsigned short code, int value) {
        input_event e{};
        ::gettimeofday(&e.time, nullptr);
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }
    static input_event sync() { return record(EV_SYN, SYN_REPORT, 0); }
    // A press and release of a button or key, each with its report.
    void tap(const std::string& name, unsigned short code) {
        write(name, {record(EV_KEY, code, 1), sync(), record(EV_KEY, code, 0), sync()});
    }
    void key(const std::string& name, unsigned short code, int value) { write(name, {record(EV_KEY, code, value), sync()}); }
    void wheel(const std::string& name, unsigned short axis, int steps) { write(name, {record(EV_REL, axis, steps), sync()}); }

private:
    // A sysfs bitmap of the bits: hexadecimal 64-bit words, the most significant first.
    static std::string bits(const std::vector<unsigned>& set) {
        std::vector<unsigned long long> words(1, 0);
        for (const unsigned b : set) {
            if (words.size() <= b / 64) words.resize(b / 64 + 1, 0);
            words[b / 64] |= 1ull << (b % 64);
        }
        std::string out;
        char word[20];
        for (auto it = words.rbegin(); it != words.rend(); ++it) {
            std::snprintf(word, sizeof word, "%llx", *it);
            out += (out.empty() ? "" : " ") + std::string(word);
        }
        return out;
    }
    void add(const std::string& name, const std::map<std::string, std::string>& caps) {
        const auto path = dir_.path() / name;
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("no FIFO for the stand-in device " + name);
        const auto described = dir_.path() / (name + ".capabilities");
        std::filesystem::create_directories(described);
        for (const auto& [file, value] : caps) std::ofstream(described / file) << value << "\n";
    }
    int writer(const std::string& name) {
        if (auto it = writers_.find(name); it != writers_.end()) return it->second;
        // Read and write, so the open does not wait for a reader.
        const int fd = ::open((dir_.path() / name).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("the stand-in device " + name + " cannot be opened");
        writers_[name] = fd;
        return fd;
    }
    TempDir dir_;
    std::map<std::string, int> writers_;
};

}  // namespace orvo::test_support
