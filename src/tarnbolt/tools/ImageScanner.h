#pragma once

namespace tarnbolt {

// Classifies the images of a folder, renames them and sorts them into folders.
class ImageScanner {
};

} // namespace tarnbolt
