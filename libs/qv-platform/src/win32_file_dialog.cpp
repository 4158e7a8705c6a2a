// Windows backend of file_dialog.hpp: the common item dialog.
#include "qv/platform/file_dialog.hpp"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include "win32_text.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

// COM on the calling thread for the length of one call; a thread that has
// it already (in either model) keeps it as it is.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // False only when COM cannot be used on this thread at all.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Releases a COM interface on every path out.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace

std::optional<fs::path> pick_open_file(const std::string& title) {
  ComScope com;
  if (!com.usable()) return std::nullopt;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.out())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) {
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  }
  const std::wstring shown_title = win32::widen(title);
  dialog->SetTitle(shown_title.c_str());
  // Owned by no window; cancelling gives ERROR_CANCELLED.
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
  fs::path chosen(name);
  ::CoTaskMemFree(name);
  return chosen;
}

}  // namespace qv::platform
