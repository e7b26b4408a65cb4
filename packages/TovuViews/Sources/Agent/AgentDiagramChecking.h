#pragma once

#include "TovuCore/AgentTools/AgentToolbox.h"

// What the agent's check_diagram tool answers in a program with the editor's diagrams: the shared
// diagram renderer lays the source out at a note's width, 600 points, and says whether and how it
// renders ("Renders: W by H points." or "Does not render: " and the failure).
//
// Contract:
// - agentDiagramChecker() is what such a program binds for its sessions' agents
//   (AgentBindings::diagramChecker).
// - Each check blocks its caller until the renderer answers and runs on the diagram queue, never
//   on the caller's thread; it must not be called from that queue.
namespace tovu {

inline constexpr double agentDiagramWidth = 600;

AgentToolbox::DiagramChecker agentDiagramChecker();

}  // namespace tovu
