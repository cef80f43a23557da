#include "FunctionArtwork.h"

namespace ink::prefs {

QPixmap FunctionPagePicture(FunctionPage, quint16, quint16) {
    return {};
}

}  // namespace ink::prefs
