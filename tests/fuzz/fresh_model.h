// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"

#include <memory>

namespace quillmoor::testing_support {

// A fresh model for every input. A model is some megabytes; mapping and clearing new memory
// for each input would cost more than the parse, so one model is kept and reset by copying
// a fresh one over it.
inline Model& FreshModel()
{
    static const auto fresh = std::make_unique<const Model>();
    static const auto model = std::make_unique<Model>();
    *model = *fresh;
    return *model;
}

} // namespace quillmoor::testing_support
