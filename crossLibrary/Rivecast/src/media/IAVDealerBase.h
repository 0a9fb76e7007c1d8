// Item factory behind a FramePool: configures, makes and frees the items of one kind.
// A dealer has no lock of its own; its pool calls it under the pool's locks.
#pragma once

#include <vector>

// Parameter values handed to Configure and ParametersChanged, in the order each dealer names.
using DealerParameters = std::vector<int>;

template <typename T>
class IAVDealerBase {
public:
    virtual ~IAVDealerBase() = default;
    // Stores the parameters for the items made from now on; false (and the old parameters
    // kept) when the list does not suit this dealer.
    virtual bool Configure(const DealerParameters& parameters) = 0;
    // A new item, or null when it cannot be made.
    virtual T* Create() = 0;
    // Frees *item and clears the pointer; false when there is nothing to free.
    virtual bool Destroy(T** item) = 0;
    // True when items made with these parameters would differ from the stored ones.
    virtual bool ParametersChanged(const DealerParameters& parameters) = 0;
};
