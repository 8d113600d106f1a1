#pragma once

#include <memory>

#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/TestEnvironment.h"

// Own data root and manual clock, an in-memory keychain, and printed lines captured.
class StorageTest : public CorvelTest {
protected:
    void SetUp() override {
        keychain = std::make_shared<InMemoryKeychain>();
        previousKeychain = Keychain::install(keychain);
        StandardOutput::beginCapture();
    }
    void TearDown() override {
        StandardOutput::endCapture();
        Keychain::install(previousKeychain);
    }

    std::shared_ptr<InMemoryKeychain> keychain;
    std::shared_ptr<KeychainStore> previousKeychain;
};
