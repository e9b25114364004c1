#pragma once
// The functions the stub looks up at run time instead of importing them: those
// newer than Windows XP SP3, the oldest Windows it runs on, those of ntdll.dll,
// which it never imports from, and those of a DLL it loads only when it needs
// it. Each is null where Windows (or the loaded DLLs) lack it. Their types
// come from the SDK's own declarations. tests/stub-imports lists each with the
// oldest Windows that has it, and tests/check-stub-image holds this list, that
// one and the stub's import table together.

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

// `name` in the loaded module `module`, of the type `Function`; null when the
// module or the function is missing.
template <typename Function>
Function* FindFunction(const char* module, const char* name) {
  const HMODULE loaded = GetModuleHandleA(module);
  return loaded ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
}

// What 32-bit ntdll.dll offers on 64-bit Windows, and there only, to reach a
// 64-bit process; no SDK header declares them.
extern "C" NTSTATUS NTAPI NtWow64QueryInformationProcess64(HANDLE process, PROCESSINFOCLASS information_class,
                                                          PVOID information, ULONG length, PULONG returned);
extern "C" NTSTATUS NTAPI NtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer,
                                                     ULONGLONG size, PULONGLONG read);

// Find<name>() gives ::name, or null.
#define MRV_RUN_TIME_FUNCTION(module, name) \
  inline decltype(&::name) Find##name() { return FindFunction<decltype(::name)>(module, #name); }

MRV_RUN_TIME_FUNCTION("kernel32.dll", SetDefaultDllDirectories)
MRV_RUN_TIME_FUNCTION("kernel32.dll", QueryFullProcessImageNameW)
MRV_RUN_TIME_FUNCTION("kernel32.dll", GetFinalPathNameByHandleW)
MRV_RUN_TIME_FUNCTION("user32.dll", GetDpiForWindow)
MRV_RUN_TIME_FUNCTION("user32.dll", AdjustWindowRectExForDpi)
MRV_RUN_TIME_FUNCTION("ntdll.dll", NtQueryInformationProcess)
MRV_RUN_TIME_FUNCTION("ntdll.dll", NtWow64QueryInformationProcess64)
MRV_RUN_TIME_FUNCTION("ntdll.dll", NtWow64ReadVirtualMemory64)
MRV_RUN_TIME_FUNCTION("shell32.dll", ShellExecuteExW)  // once shell32.dll is loaded

#undef MRV_RUN_TIME_FUNCTION
