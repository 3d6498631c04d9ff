#include <gtest/gtest.h>
#include "platform/render/render.h"
TEST(Tmp, Links) { RenderOptions o; o.headless = true; ASSERT_TRUE(Renderer::Init(o)); Renderer::Shutdown(); }
