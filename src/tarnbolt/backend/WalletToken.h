#pragma once

// TarnboltModel::withWalletToken: the one wrapper through which every
// authenticated backend call gets its bearer token. Included at the end of
// TarnboltModel.h.
