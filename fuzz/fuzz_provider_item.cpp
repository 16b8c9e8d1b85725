// One backend of config/providers read by ProviderItem::fromJson (its options by
// Option::fromJson), with the provider filter every shown option passes through.
#include "fuzz/fuzz_support.h"

#include "core/remotes/provider_item.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto o = fuzz::object(data, size);
    if (!o)
        return 0;
    const auto provider = fuzz::readExplained(ProviderItem::fromJson, *o, "a refused backend names why");
    if (provider) {
        const ProviderItem copy = provider->copy();
        const QString value = copy.providerValue();
        for (const Option &option : copy.options)
            (void)ProviderItem::passesProviderFilter(option, value);
    }
    const auto option = fuzz::readExplained(Option::fromJson, *o, "a refused option names why");
    if (option) {
        const Option copy = option->copy();
        fuzz::check(copy.text == copy.defaultStr, "a copied option edits its default again");
        (void)ProviderItem::passesProviderFilter(copy, option->defaultStr);
    }
    return 0;
}
