/*
 * Checks that a ComApartment object puts its thread into a single-threaded COM apartment, by
 * asking for a multithreaded one on the same thread and expecting RPC_E_CHANGED_MODE.
 */
#include "process_setup.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

using namespace plumleaf::win32;

TEST(Win32Process, ComApartmentIsSingleThreaded)
{
    HRESULT ours = E_FAIL;
    HRESULT multiThreaded = E_FAIL;
    std::thread([&] {
        ComApartment apartment;
        ours = apartment.result();
        multiThreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(multiThreaded))
            CoUninitialize();
    }).join();
    EXPECT_TRUE(SUCCEEDED(ours));
    EXPECT_EQ(multiThreaded, RPC_E_CHANGED_MODE);
}
