// The module as OBS Studio sees it: the exported C symbols it looks up.
#include <gtest/gtest.h>

#include <obs-config.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace {

class Module {
public:
    Module() : handle_(dlopen(VEXO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module()
    {
        if (handle_)
            dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const { return dlsym(handle_, name); }
    template <typename R>
    R call(const char* name) const
    {
        return reinterpret_cast<R (*)()>(symbol(name))();
    }

private:
    void* handle_;
};

}  // namespace

TEST(ModuleExports, OffersTheNineEntryPointsWithTheModulesIdentity)
{
    Module module;
    ASSERT_TRUE(module.loaded()) << dlerror();
    for (const char* name :
         {"obs_module_load", "obs_module_unload", "obs_module_set_locale", "obs_module_free_locale",
          "obs_module_get_string", "obs_module_set_pointer", "obs_module_ver", "obs_module_name",
          "obs_module_description"})
        EXPECT_NE(module.symbol(name), nullptr) << name;

    // OBS Studio compares this with its own API version before loading the module.
    EXPECT_EQ(module.call<uint32_t>("obs_module_ver"), static_cast<uint32_t>(LIBOBS_API_VER));
    EXPECT_EQ(std::string(module.call<const char*>("obs_module_name")), "Vexo Clips");
    EXPECT_EQ(std::string(module.call<const char*>("obs_module_description")),
              "Replay-buffer trimmer with brand UI");
}
