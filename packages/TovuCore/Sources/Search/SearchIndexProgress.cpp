/*
 * Gives each index state a fixed text spelled like its enumerator; the views point at string
 * literals, so they stay valid.
 */
#include "TovuCore/Search/SearchIndexProgress.h"

namespace tovu {

std::string_view SearchIndexProgress::name(State state) {
    switch (state) {
        case State::building:
            return "building";
        case State::catchingUp:
            return "catchingUp";
        case State::current:
            return "current";
        case State::notFollowed:
            return "notFollowed";
    }
    return "current";
}

}  // namespace tovu
