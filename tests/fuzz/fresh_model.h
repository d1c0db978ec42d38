// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"

#include <array>
#include <memory>

namespace quillmoor::testing_support {

// A fresh model for every input. A model is some megabytes; mapping and clearing new memory
// for each input would cost more than the parse, so a few models are kept and reset by
// copying a fresh one over them. `slot` chooses one of them (0, 1 or 2), so that they can be
// compared.
inline model::Model& FreshModel(int slot = 0)
{
    static const auto fresh = std::make_unique<const model::Model>();
    static const std::array<std::unique_ptr<model::Model>, 3> models
        = {std::make_unique<model::Model>(), std::make_unique<model::Model>(),
            std::make_unique<model::Model>()};
    model::Model& model = *models[static_cast<std::size_t>(slot) % models.size()];
    model = *fresh;
    return model;
}

} // namespace quillmoor::testing_support
