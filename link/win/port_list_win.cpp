#include "link/win/port_list_win.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace tarvik {

RegistryPortLister::RegistryPortLister(std::vector<std::string> fixedPorts)
    : m_fixedPorts(std::move(fixedPorts)) {}

RegistryPortLister::RegistryPortLister(RegistryRoot root, std::string subKey)
    : m_root(root), m_subKey(std::move(subKey)) {}

int RegistryPortLister::ListComPorts(ComPortList& list) {
    std::vector<std::string> names = m_fixedPorts;
    if (names.empty() && !ReadRegistryPortNames(m_root, m_subKey, names)) {
        return 0;
    }
    // At most one name per slot; slots past the last name keep what they held.
    const std::size_t count = std::min(names.size(), list.size());
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = std::move(names[i]);
    }
    return static_cast<int>(count) + 1;
}

bool ReadRegistryPortNames(RegistryRoot root, const std::string& subKey,
                           std::vector<std::string>& names) {
    HKEY key = nullptr;
    const HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (RegOpenKeyExA(base, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Buffers as large as the key's longest name and value, so no value is cut or
    // passed over for its size.
    DWORD maxName = 0;
    DWORD maxData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    std::vector<char> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type,
                                      data.data(), &dataSize);
        if (rc == ERROR_MORE_DATA) {
            continue;  // grew since the sizes were asked for; not a port name anyway
        }
        if (rc != ERROR_SUCCESS) {
            break;  // the end, or the key went away
        }
        if (type != REG_SZ) {
            continue;
        }
        // Stored text need not end with its terminator; stop at the first one there is.
        const char* text = reinterpret_cast<const char*>(data.data());
        const std::size_t size = std::min<std::size_t>(dataSize, data.size());
        const std::string value(text, std::find(text, text + size, '\0'));
        if (!value.empty()) {
            names.push_back(value);
        }
    }
    RegCloseKey(key);
    return true;
}

}  // namespace tarvik
