/*
 * Keeps the fixed intents in a constexpr table and hands it out as a view, so a call copies
 * nothing.
 */
#include "workspace/intents.hpp"

#include <array>

namespace quor::workspace {
namespace {
constexpr std::array<BuiltinIntent, 6> kIntents{{
    {"weekly", "我有一份周报", "生成本周重点、风险和下周行动", "clipboard"},
    {"meeting", "我刚开完一个会", "抽取行动项、决策和待确认问题", "mic"},
    {"interview", "我刚访谈了客户", "识别痛点、机会和下一步推进", "users"},
    {"opportunity", "分析客户 / 商机", "判断健康度、赢率和升级事项", "goal"},
    {"offering", "判断产品 / 方案机会", "提炼市场信号和下一步验证", "layers"},
    {"quillmart", "经营分析 / 项目进展", "查经营事实、识风险、推项目", "chart-combined"},
}};
}  // namespace

// The span points at static storage and stays valid after the call.
std::span<const BuiltinIntent> builtin_intents() { return kIntents; }

}  // namespace quor::workspace
