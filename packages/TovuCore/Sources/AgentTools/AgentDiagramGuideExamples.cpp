// The sources of the diagram guide: every example of every type and of the cheat sheets. Each is
// a whole Mermaid source that the editor's diagram renderer draws as written, which the guide
// promises and a test of the renderer holds it to.
#include "TovuCore/AgentTools/AgentDiagramGuide.h"

namespace tovu {

// The table behind both the overview and the guides. Each row fills DiagramType by position:
// identifier, name, keyword, description, examples. The first four are all views of text, so two
// swapped entries would still compile and show up only in the agent's answers. Rows stand in
// alphabetical order of identifier, and `overview` lists them in exactly this order. Identifiers
// are lower case because `guide` compares them without changing their case. A new row appears in
// the overview and can be asked for at once; a syntax sheet needs entries in `sheetRules` and
// `cheatSheetExample` as well.
const std::vector<AgentDiagramGuide::DiagramType>& AgentDiagramGuide::generated() {
    // The vector is created once and never deleted, so its rows stay valid until the process ends.
    // The sources are raw strings, in which every space and line break counts: reindenting them to
    // match the C++ would change the trees that mindmap, kanban and others draw from indentation.
    // The text starts right after the opening parenthesis and stops right before the closing one,
    // because `guide` adds the line breaks next to the fences. The `mermaid` delimiter is needed,
    // since sources such as the packet ones contain `)"`, which would end a plain raw string
    // early.
    static const std::vector<DiagramType>& types = *new std::vector<DiagramType>{
        {"agentflow",
         "Agentflow",
         "agentflow-beta",
         "Show the tasks of AI agents and how work passes between them.",
         {
             R"mermaid(agentflow-beta
  direction LR
  lead@{ shape: task, label: "Lead agent" }
  flow research [Research team]
    reader@{ shape: task, label: "Reader" }
    search@{ shape: tool, label: "Web search" }
    flow checking [Checking]
      checker@{ shape: task, label: "Fact checker" }
    end
    reader --> search
    reader --> checker
  end
  connector handoff
  writer@{ shape: task, label: "Writer" }
  lead --> reader
  checker --> handoff
  handoff --> writer)mermaid",
             R"mermaid(agentflow-beta
  request@{ shape: input, label: "Request" }
  triage@{ shape: decision, label: "Needs research?" }
  research@{ shape: task, label: "Research" }
  answer@{ shape: action, label: "Answer" }
  guide@{ shape: refdoc, label: "Style guide" }
  request --> triage
  triage -->|yes| research
  triage -->|no| answer
  research --> answer
  guide -.- answer)mermaid",
             R"mermaid(agentflow-beta
  draft@{ shape: input, label: "Draft" }
  review@{ shape: task, label: "Reviewer agent" }
  lint@{ shape: tool, label: "Style checker" }
  ok@{ shape: decision, label: "Approved?" }
  done@{ shape: action, label: "Publish" }
  draft --> review
  review --> lint
  lint --> ok
  ok -->|yes| done
  ok -->|no| review)mermaid",
             R"mermaid(---
config:
  agentflow:
    nodeSpacing: 80
    rankSpacing: 60
---
agentflow-beta
  direction LR
  plan@{ shape: task, label: "Planner" }
  act@{ shape: task, label: "Worker" }
  report@{ shape: action, label: "Report" }
  plan --> act
  act --> report)mermaid",
         }},
        {"architecture",
         "Architecture",
         "architecture-beta",
         "Show services and the connections between them.",
         {
             R"mermaid(architecture-beta
  service mic(internet)[Microphone]
  service camera(internet)[Camera]
  service processor(server)[Processor]
  service store(disk)[Store]
  mic:R --> L:processor
  camera:B --> T:processor
  processor:R --> L:store)mermaid",
             R"mermaid(architecture-beta
  group cloud(cloud)[Cloud]
  service db(database)[Database] in cloud
  service disk1(disk)[Storage] in cloud
  service server(server)[Server] in cloud
  service gateway(internet)[Gateway] in cloud
  db:L -- R:server
  disk1:T -- B:server
  gateway:R -- L:server)mermaid",
             R"mermaid(architecture-beta
  group front(cloud)[Front end]
  group back(server)[Back end]
  group data(database)[Data]
  service web(internet)[Web app] in front
  service api(server)[API] in back
  service jobs(server)[Jobs] in back
  service db(database)[Notes] in data
  web:R --> L:api
  api:B --> T:jobs
  api:R --> L:db)mermaid",
             R"mermaid(architecture-beta
  service left_disk(disk)[Disk]
  service top_disk(disk)[Disk]
  service bottom_disk(disk)[Disk]
  service top_gateway(internet)[Gateway]
  service bottom_gateway(internet)[Gateway]
  junction junctionCenter
  junction junctionRight
  left_disk:R -- L:junctionCenter
  top_disk:B -- T:junctionCenter
  bottom_disk:T -- B:junctionCenter
  junctionCenter:R -- L:junctionRight
  top_gateway:B -- T:junctionRight
  bottom_gateway:T -- B:junctionRight)mermaid",
         }},
        {"block",
         "Block",
         "block",
         "Show blocks in a grid that you arrange yourself.",
         {
             R"mermaid(block
  columns 3
  a["Capture"] b["Sort"] c["Write"]
  block:group1:3
    columns 2
    d["Draft"] e["Edit"]
  end
  arrow<["&nbsp;&nbsp;&nbsp;"]>(down)
  f["Publish"]
  style f fill:#bbf,stroke:#333,stroke-width:2px)mermaid",
             R"mermaid(block
  columns 3
  a space b
  space c space)mermaid",
             R"mermaid(block
  columns 2
  a[/"Slanted"/] b[\"Back slanted"\]
  c[/"Trapezoid"\] d[\"Upside down"/])mermaid",
             R"mermaid(block
  columns 3
  start(("Start")) space:2
  down<[" "]>(down) space:2
  decide{"Ready?"} yes<["Yes"]>(right) ship["Ship"])mermaid",
         }},
        {"c4",
         "C4",
         "C4Dynamic",
         "Show a software system as people, systems, containers, and components.",
         {
             R"mermaid(C4Dynamic
  title Signing in to the notes service
  ContainerDb(db, "Database", "SQLite", "Keeps accounts and sessions")
  Container(app, "Notes app", "C++", "Where the user writes")
  Container_Boundary(api, "API") {
    Component(signin, "Sign-in controller", "HTTP handler", "Lets users sign in")
    Component(security, "Security component", "Library", "Checks passwords")
  }
  Rel(app, signin, "Submits credentials to", "JSON/HTTPS")
  Rel(signin, security, "Calls isAuthenticated() on")
  Rel(security, db, "select * from users where name = ?", "SQL")
  UpdateRelStyle(app, signin, $textColor="blue", $offsetY="-40"))mermaid",
         }},
        {"class",
         "Class",
         "classDiagram",
         "Show classes, their members, and the relationships between them.",
         {
             R"mermaid(---
title: Notes and their stores
config:
  class:
    hideEmptyMembersBox: true
---
classDiagram
  namespace Model {
    class Note {
      +String title
      +String body
    }
    class Tag
  }
  namespace Storage {
    class NoteStore {
      +save(Note note) bool
      +load(String path) Note
    }
  }
  NoteStore --> Note : keeps
  Note --> Tag : carries)mermaid",
             R"mermaid(classDiagram
  classA <|-- classB : inheritance
  classC *-- classD : composition
  classE o-- classF : aggregation
  classG <-- classH : association
  classI -- classJ : link
  classK <.. classL : dependency
  classM <|.. classN : realization
  classO .. classP : dashed link)mermaid",
             R"mermaid(classDiagram
  class Box~T~ {
    -T value
    +get() T
    +set(T value) void
    +map~U~(fn) Box~U~
  }
  class Shelf {
    +List~Box~int~~ boxes
    +count() int$
    +arrange()* void
  }
  Shelf o-- Box)mermaid",
             R"mermaid(classDiagram
  direction LR
  class Vault
  class Note
  class Folder
  class Attachment
  class Reader {
    <<interface>>
    +read(path) String
  }
  Vault "1" *-- "many" Folder : contains
  Folder "1" o-- "many" Note : holds
  Note ..> Attachment : embeds
  Vault ..|> Reader : implements)mermaid",
         }},
        {"cynefin",
         "Cynefin",
         "cynefin-beta",
         "Sort items into the five domains of the Cynefin framework.",
         {
             R"mermaid(cynefin-beta
  title Where the team's work sits
  complex
    "A new product line"
    "Remote team culture"
  complicated
    "Database migration"
  clear
    "Monthly invoicing"
  chaotic
    "Outage at launch"
  chaotic --> complex : "stabilise, then probe"
  complex --> complicated : "once patterns emerge"
  complicated --> clear : "write the procedure")mermaid",
             R"mermaid(cynefin-beta
  clear
    "Reset a password"
  complicated
    "Tune search ranking"
  complex
    "Grow a community"
  chaotic
    "Data breach"
  confusion
    "A request nobody understands yet")mermaid",
         }},
        {"er",
         "Entity relationship",
         "erDiagram",
         "Show entities, their attributes, and the relationships between them.",
         {
             R"mermaid(erDiagram
  CUSTOMER {
    string id PK "issued at sign-up"
    string name
    string email UK
  }
  ORDER {
    string id PK
    string customerId FK "the buyer"
    date placed
  }
  CUSTOMER ||--o{ ORDER : places
  ORDER }|..|{ PRODUCT : "one or more of")mermaid",
             R"mermaid(erDiagram
  direction LR
  subgraph Sales
    INVOICE ||--|{ LINE : lists
  end
  LINE }o--|| PRODUCT : names)mermaid",
             R"mermaid(---
title: Orders
---
erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE_ITEM : contains
  PRODUCT ||--o{ LINE_ITEM : "ordered in"
  CUSTOMER {
    string name
    string address
  }
  ORDER {
    int number PK
    date placed
  }
  LINE_ITEM {
    int quantity
    float price
  })mermaid",
             R"mermaid(erDiagram
  p[Person] {
    string firstName
    string lastName
  }
  a["Home address"] {
    string street
    string city
  }
  p ||--o| a : "lives at")mermaid",
         }},
        {"eventmodeling",
         "Event modeling",
         "eventmodeling",
         "Show how commands, events, and views change a system over time.",
         {
             R"mermaid(eventmodeling
  tf 01 ui NoteEditor
  tf 02 cmd SaveNote ->> 01 [[NoteText]]
  tf 03 evt NoteSaved ->> 02 [[SavedNote]]
  data NoteText {
    "title": "Plan",
    "body": "Ship it"
}
  data SavedNote `json` {
    "path": "Plan.md",
    "revision": 7
})mermaid",
             R"mermaid(eventmodeling
  tf 01 evt NoteSaved
  tf 02 evt NoteTagged
  tf 03 rmo NoteList ->> 01 ->> 02
  tf 04 ui Sidebar ->> 03)mermaid",
             R"mermaid(eventmodeling
  tf 01 cmd Library.AddBook
  tf 02 evt Library.BookAdded ->> 01
  tf 03 evt Loans.BookLent
  tf 04 rmo Loans.OnLoan ->> 02 ->> 03)mermaid",
             R"mermaid(eventmodeling
  tf 01 ui Checkout `json`{ "cart": 3 }
  tf 02 cmd PlaceOrder ->> 01 `json`{ "items": 3 }
  tf 03 evt OrderPlaced ->> 02 "order 1042"
  rf 04 rmo OrderStatus ->> 03 'placed')mermaid",
         }},
        {"flowchart",
         "Flowchart",
         "flowchart",
         "Show the steps and decisions in a process.",
         {
             R"mermaid(flowchart TD
  Start([Start]) --> Draft[Draft the text]
  Draft --> Check{Good enough?}
  Check -->|No| Revise[Revise]
  Revise --> Check
  Check -->|Yes| Publish[(Publish)])mermaid",
             R"mermaid(flowchart LR
  subgraph Plan ["`**Plan**`"]
    a["`Gather *notes*`"] --> b["`Sort by **topic**`"]
  end
  subgraph Write ["`**Write**`"]
    c["`First _draft_`"] --> d["`Final copy`"]
  end
  b --> c)mermaid",
             R"mermaid(flowchart LR
  user["fa:fa-user Reader"] --> app["fa:fa-book Notes"]
  app --> cloud["fa:fa-cloud Sync"]
  cloud --> phone["fa:fa-mobile Phone"])mermaid",
             R"mermaid(flowchart TB
  idea["`An idea
  written down
  *before it goes*`"] --> outline["`**Outline**
  three parts`"]
  outline --> piece["`The piece
  ready to share`"])mermaid",
         }},
        {"gantt",
         "Gantt",
         "gantt",
         "Show the tasks of a project on a timeline.",
         {
             R"mermaid(gantt
  title Launch of the notes app
  dateFormat YYYY-MM-DD
  section Design
    Research          :done,    des1, 2026-01-05, 2026-01-09
    Mock-ups          :active,  des2, 2026-01-10, 4d
    Review            :         des3, after des2, 3d
  section Build
    Core store        :crit, done, b1, 2026-01-12, 6d
    Editor            :crit, active, b2, after b1, 8d
    Release           :milestone, m1, after b2, 0d)mermaid",
             R"mermaid(gantt
  dateFormat YYYY-MM-DD
  axisFormat %b %d
  section Writing
    Outline     :a1, 2026-03-02, 3d
    Draft       :a2, after a1, 5d
    Edit        :a3, after a2, 4d
  section Review
    Read-through :b1, after a2, 2d
    Sign-off     :b2, after a3 b1, 1d)mermaid",
             R"mermaid(gantt
  dateFormat YYYY-MM-DD
  excludes weekends
  section Work
    Finished task  :done, t1, 2026-04-01, 3d
    Current task   :active, t2, after t1, 4d
    Critical task  :crit, t3, after t2, 2d
    Open task      :t4, 2026-04-10, until t5
    Fixed end      :t5, 2026-04-16, 2d)mermaid",
             R"mermaid(gantt
  title A day of recordings
  dateFormat HH:mm
  axisFormat %H:%M
  Morning standup :vert, v1, 09:00, 0m
  Lunch           :vert, v2, 12:30, 0m
  section Studio
    Set up    :s1, 08:30, 30m
    Record    :s2, after s1, 2h
    Edit      :s3, 13:00, 3h)mermaid",
         }},
        {"git",
         "Git graph",
         "gitGraph",
         "Show commits, branches, and merges.",
         {
             R"mermaid(---
config:
  gitGraph:
    rotateCommitLabel: true
---
gitGraph
  commit id: "first draft of the plan"
  commit id: "outline the chapters"
  branch edits
  commit id: "tighten the introduction"
  checkout main
  merge edits id: "merge the edits")mermaid",
             R"mermaid(gitGraph
  commit id: "Normal"
  commit id: "Reverse" type: REVERSE
  commit id: "Highlight" type: HIGHLIGHT tag: "v1.0"
  commit tag: "v1.1")mermaid",
             R"mermaid(---
config:
  gitGraph:
    mainBranchName: trunk
---
gitGraph
  commit
  branch feature
  commit
  checkout trunk
  merge feature
  commit)mermaid",
             R"mermaid(gitGraph
  commit id: "init"
  branch develop
  checkout develop
  commit id: "setup" tag: "dev-1"
  branch feature
  checkout feature
  commit id: "search" type: HIGHLIGHT
  commit id: "tests"
  checkout develop
  merge feature tag: "dev-2"
  checkout main
  merge develop tag: "v2.0" type: HIGHLIGHT)mermaid",
         }},
        {"ishikawa",
         "Ishikawa",
         "ishikawa-beta",
         "Show the causes that contribute to a problem.",
         {
             R"mermaid(ishikawa-beta
  Blurry photo
    Camera
      Dirty lens
      Autofocus missed
    Person
      Shaky hands
      Moved too soon
    Light
      Too dark
      Backlit subject
    Settings
      Slow shutter)mermaid",
         }},
        {"journey",
         "User journey",
         "journey",
         "Show the steps of a task and how satisfying each one is.",
         {
             R"mermaid(journey
  title A working day
  section Morning
    Make coffee: 5: Me
    Read mail: 3: Me
    Stand-up: 4: Me, Team
  section Afternoon
    Write the report: 2: Me
    Review with the team: 4: Me, Team
  section Evening
    Go home: 5: Me)mermaid",
         }},
        {"kanban",
         "Kanban",
         "kanban",
         "Show tasks in columns by status.",
         {
             R"mermaid(---
config:
  kanban:
    ticketBaseUrl: 'https://example.com/browse/#TICKET#'
---
kanban
  todo[To do]
    t1[Write the guide]@{ ticket: NOTE-1, assigned: 'Ana', priority: 'High' }
    t2[Check the examples]
  doing[In progress]
    t3[Draw the diagrams]@{ assigned: 'Ben', priority: 'Very High' }
  done[Done]
    t4[Outline]@{ ticket: NOTE-2, priority: 'Low' })mermaid",
         }},
        {"mindmap",
         "Mindmap",
         "mindmap",
         "Show ideas branching out from a central topic.",
         {
             R"mermaid(mindmap
  root((Notes))
    Writing
      Drafts
      ::icon(fa fa-pen)
      Finished<br/>pieces
    Reading
      Books
      Articles
    Tools
      Search)mermaid",
             R"mermaid(mindmap
  Root
    A
      B
      :::urgent large
    C)mermaid",
             R"mermaid(mindmap
  id1["`**Project** notes`"]
    id2["`A *first* idea`"]
    id3["`A second idea
    written over two lines`"])mermaid",
             R"mermaid(mindmap
  root)Weather(
    Sun
    Rain
    Wind)mermaid",
         }},
        {"packet",
         "Packet",
         "packet",
         "Show the fields of a network packet.",
         {
             R"mermaid(packet
  title UDP header
  0-15: "Source port"
  16-31: "Destination port"
  32-47: "Length"
  48-63: "Checksum"
  64-95: "Data (variable length)")mermaid",
             R"mermaid(packet
  title TCP header
  +16: "Source port"
  +16: "Destination port"
  +32: "Sequence number"
  +32: "Acknowledgment number"
  +4: "Data offset"
  +6: "Reserved"
  +1: "URG"
  +1: "ACK"
  +1: "PSH"
  +1: "RST"
  +1: "SYN"
  +1: "FIN"
  +16: "Window"
  +16: "Checksum"
  +16: "Urgent pointer"
  +32: "Options (variable length)")mermaid",
         }},
        {"pie",
         "Pie",
         "pie",
         "Show the parts of a whole.",
         {
             R"mermaid(pie title Where the week went
  "Writing" : 42
  "Meetings" : 28
  "Reading" : 30)mermaid",
         }},
        {"quadrant",
         "Quadrant chart",
         "quadrantChart",
         "Plot items on two axes that divide the chart into four sections.",
         {
             R"mermaid(quadrantChart
  title Reach and engagement of campaigns
  x-axis Low Reach --> High Reach
  y-axis Low Engagement --> High Engagement
  quadrant-1 We should expand
  quadrant-2 Need to promote
  quadrant-3 Re-evaluate
  quadrant-4 May be improved
  Campaign A: [0.3, 0.6]
  Campaign B: [0.45, 0.23]
  Campaign C: [0.57, 0.69]
  Campaign D: [0.78, 0.34]
  Campaign E: [0.40, 0.34])mermaid",
             R"mermaid(quadrantChart
  title Reach and engagement of campaigns
  x-axis Low Reach --> High Reach
  y-axis Low Engagement --> High Engagement
  quadrant-1 We should expand
  quadrant-2 Need to promote
  quadrant-3 Re-evaluate
  quadrant-4 May be improved
  Campaign A: [0.9, 0.0] radius: 12
  Campaign B:::class1: [0.8, 0.1] color: #ff3300, radius: 10
  Campaign C: [0.7, 0.2] radius: 25, color: #00ff33, stroke-color: #10f0f0
  Campaign D: [0.6, 0.3] radius: 15, stroke-color: #00ff0f, stroke-width: 5px, color: #ff33f0
  classDef class1 color: #109060)mermaid",
         }},
        {"radar",
         "Radar",
         "radar-beta",
         "Compare values across several axes.",
         {
             R"mermaid(radar-beta
  title Restaurants compared
  axis food["Food"], service["Service"], price["Price"], place["Place"], speed["Speed"]
  curve a["Corner bistro"]{4, 3, 4, 5, 2}
  curve b["Noodle bar"]{3, 4, 5, 3, 5}
  max 5
  min 0)mermaid",
             R"mermaid(---
title: Grades
---
radar-beta
  axis m["Math"], s["Science"], e["English"], h["History"]
  curve alice["Alice"]{85, 90, 80, 70}
  curve bob["Bob"]{70, 75, 95, 88}
  max 100
  graticule polygon
  ticks 5)mermaid",
         }},
        {"railroad",
         "Railroad",
         "railroad-beta",
         "Show the syntax of a grammar.",
         {
             R"mermaid(railroad-beta
  title Expression
  expression = sequence(nonterminal("term"), zeroOrMore(sequence(choice(terminal("+"), terminal("-")), nonterminal("term"))));
  term = sequence(nonterminal("factor"), zeroOrMore(sequence(choice(terminal("*"), terminal("/")), nonterminal("factor"))));
  factor = choice(nonterminal("number"), sequence(terminal("("), nonterminal("expression"), terminal(")")));
  number = oneOrMore(special("digit"));)mermaid",
             R"mermaid(railroad-ebnf-beta
  title JSON
  value = object | array | string | number | "true" | "false" | "null" ;
  object = "{", [ member, { ",", member } ], "}" ;
  member = string, ":", value ;
  array = "[", [ value, { ",", value } ], "]" ;)mermaid",
             R"mermaid(railroad-ebnf-beta
  title Arithmetic
  expression ::= term { ( "+" | "-" ) term } ;
  term ::= factor { ( "*" | "/" ) factor } ;
  factor ::= number | "(" expression ")" ;
  number ::= digit+ ;
  digit ::= ? any decimal digit ? ;)mermaid",
             R"mermaid(railroad-peg-beta
  title Calculator
  Expr <- Sum ;
  Sum <- Product (("+" / "-") Product)* ;
  Product <- Value (("*" / "/") Value)* ;
  Value <- Number / "(" Expr ")" ;
  Number <- Digit+ ;
  Digit <- "0" / "1" / "2" / "3" / "4" / "5" / "6" / "7" / "8" / "9" ;)mermaid",
         }},
        {"requirement",
         "Requirement",
         "requirementDiagram",
         "Show requirements and how they relate to each other and to the elements that satisfy them.",
         {
             R"mermaid(requirementDiagram
  requirement sync_req {
    id: 1
    text: Notes sync within a minute.
    risk: high
    verifymethod: test
  }
  element sync_test {
    type: "test suite"
  }
  sync_test - verifies -> sync_req
  style sync_req fill:#ffa,stroke:#333,stroke-width:2px)mermaid",
             R"mermaid(requirementDiagram
  requirement store_req {
    id: 1
    text: Every note is stored.
    risk: high
    verifymethod: test
  }
  functionalRequirement save_req {
    id: 1.1
    text: Saving never loses text.
    risk: medium
    verifymethod: inspection
  }
  performanceRequirement speed_req {
    id: 1.2
    text: Saving takes under 50 ms.
    risk: low
    verifymethod: analysis
  }
  interfaceRequirement api_req {
    id: 1.3
    text: The store has one write call.
    risk: low
    verifymethod: demonstration
  }
  physicalRequirement disk_req {
    id: 1.4
    text: Fits on a small disk.
    risk: low
    verifymethod: test
  }
  designConstraint format_req {
    id: 1.5
    text: Notes are plain Markdown.
    risk: medium
    verifymethod: inspection
  }
  element store_impl {
    type: module
    docref: src/store
  }
  store_req - contains -> save_req
  save_req - derives -> speed_req
  store_impl - satisfies -> save_req
  store_impl - verifies -> speed_req
  api_req - refines -> store_req
  disk_req - traces -> store_req
  format_req - copies -> store_req)mermaid",
             R"mermaid(requirementDiagram
  requirement "__Offline__ editing" {
    id: 7
    text: "Notes can be edited *without* a network."
    risk: medium
    verifymethod: test
  }
  element editor {
    type: component
  }
  editor - satisfies -> "__Offline__ editing")mermaid",
             R"mermaid(requirementDiagram
  direction LR
  requirement backup_req {
    id: 2
    text: Backups run daily.
    risk: low
    verifymethod: test
  }
  element backup_job {
    type: job
  }
  backup_job - satisfies -> backup_req)mermaid",
         }},
        {"sankey",
         "Sankey",
         "sankey",
         "Show flows between nodes, with widths proportional to quantity.",
         {
             R"mermaid(sankey

Salary,Rent,1200
Salary,Food,500
Salary,Savings,800
Savings,Holidays,300
Savings,Investments,500)mermaid",
             R"mermaid(sankey

Electricity grid,Over generation / exports,104.453
Electricity grid,Heating and cooling - homes,113.726
Electricity grid,"Industry, mostly steel",342.165
Wind,Electricity grid,289.366
Solar,Electricity grid,59.901
Nuclear,Electricity grid,839.978)mermaid",
             R"mermaid(sankey

"Shop ""North""",Sales,40
"Shop ""South""",Sales,35
Sales,Profit,25
Sales,Costs,50)mermaid",
             R"mermaid(sankey

Visitors,Signed up,320
Visitors,Left,680
Signed up,"Paid, monthly",90
Signed up,"Paid, yearly",40
Signed up,Free,190)mermaid",
         }},
        {"sequence",
         "Sequence",
         "sequenceDiagram",
         "Show the messages that participants exchange over time.",
         {
             R"mermaid(sequenceDiagram
  actor Ana
  participant App
  Ana->>App: Open the notes
  create participant Sync
  App->>Sync: Start syncing
  Sync-->>App: Up to date
  destroy Sync
  App-xSync: Stop
  App-->>Ana: Notes are ready)mermaid",
             R"mermaid(sequenceDiagram
  box rgb(230, 240, 255) This device
    participant U as User
    participant E as Editor
  end
  box rgb(240, 255, 235) The cloud
    participant S as Server
  end
  U->>E: Type a line
  activate E
  E->>S: Save
  Note right of S: Stored twice
  S-->>E: Saved
  deactivate E)mermaid",
             R"mermaid(sequenceDiagram
  autonumber
  participant C as Client
  participant S as Server
  C->>S: Connect
  loop Every minute
    C->>S: Any changes?
    S-->>C: Changes since last time
  end
  Note over C,S: The connection stays open
  C->>S: Disconnect)mermaid",
             R"mermaid(sequenceDiagram
  participant App
  participant Store
  critical Write the note
    App->>Store: Save
  option The disk is full
    Store-->>App: Refuse
  option The file changed meanwhile
    Store-->>App: Ask to read again
  end)mermaid",
         }},
        {"state",
         "State",
         "stateDiagram",
         "Show the states of a system and the transitions between them.",
         {
             R"mermaid(stateDiagram-v2
  accTitle: Life of a task
  accDescr: A task goes from open to done, and may be parked on the way.
  direction LR
  [*] --> Open
  Open --> Working: start
  Working --> Parked: wait
  Parked --> Working: resume
  Working --> Done: finish
  Done --> [*]
  classDef busy fill:#ffd,stroke:#aa0
  classDef finished fill:#dfd
  class Working busy
  class Done finished)mermaid",
             R"mermaid(stateDiagram-v2
  state check <<choice>>
  [*] --> Saving
  Saving --> check
  check --> Saved: when the disk took it
  check --> Failed: when it did not
  Saved --> [*]
  Failed --> Saving: retry)mermaid",
             R"mermaid(stateDiagram-v2
  [*] --> Idle
  Idle --> Recording: press record
  Recording --> Idle: press stop
  note right of Recording
    The microphone is on
    while in this state.
  end note
  note left of Idle: Waiting for the user)mermaid",
             R"mermaid(stateDiagram-v2
  [*] --> Draft
  Draft --> Review: submit
  state Review {
    [*] --> Reading
    Reading --> Commenting
    Commenting --> [*]
  }
  Review --> Draft: changes asked
  Review --> Published: approved
  Published --> [*])mermaid",
         }},
        {"swimlane",
         "Swimlane",
         "swimlane-beta",
         "Show a process divided by who performs each step.",
         {
             R"mermaid(swimlane-beta LR
  subgraph customer [Customer]
    order[Place order]
    pay[Pay]
  end
  subgraph shop [Shop]
    stock{In stock?}
    ship[Ship]
    refund[Refund]
  end
  order --> stock
  stock -->|yes| pay
  pay --> ship
  stock -->|no| refund)mermaid",
             R"mermaid(swimlane-beta TB
  subgraph writer ["Writer"]
    draft[Write draft]
  end
  subgraph editor ["Editor"]
    review[Review]:::hot
  end
  subgraph publisher ["Publisher"]
    publish[Publish]
  end
  draft --> review --> publish
  classDef hot fill:#fde,stroke:#c36)mermaid",
             R"mermaid(swimlane-beta LR
  subgraph support [Support]
    ticket[Ticket opened] --> triage{Known issue?}
    triage -->|yes| reply[Send the fix]
  end
  subgraph product [Product]
    assess[Assess impact]
  end
  subgraph engineering [Engineering]
    fix[Fix the bug] --> release[Release]
  end
  triage -->|no| assess
  assess --> fix
  release --> reply)mermaid",
             R"mermaid(swimlane-beta LR
  accTitle: Escalation of a support ticket
  accDescr: Support answers what it can, product decides, engineering fixes.
  subgraph support [Support]
    t[Ticket] --> known{Known?}
  end
  subgraph product [Product]
    decide[Decide priority]
  end
  subgraph engineering [Engineering]
    patch[Patch]
  end
  known -->|no| decide --> patch
  patch --> t)mermaid",
         }},
        {"timeline",
         "Timeline",
         "timeline",
         "Show events in chronological order.",
         {
             R"mermaid(timeline
  title History of the notes app
  section Beginnings
    2019 : First sketch : A name
    2020 : The first release
  section Growth
    2022 : Sync : Search
    2024 : Voice notes)mermaid",
             R"mermaid(timeline
  title A year of writing
  section Spring
    March : Started the journal
    April : Thirty entries
          : A first short story
  section Summer
    June : A week by the sea
    July : The novel's outline)mermaid",
             R"mermaid(timeline
  title Social media platforms
  2002 : LinkedIn
  2004 : Facebook
       : Google
  2005 : YouTube
  2006 : Twitter)mermaid",
             R"mermaid(timeline
  title The week of a release
  section Preparation
    Monday : Freeze the features : Write the notes
    Tuesday : Test on every device
  section Release
    Wednesday : Publish
    Thursday : Answer the first mail : Fix a typo
    Friday : Celebrate)mermaid",
         }},
        {"treemap",
         "Treemap",
         "treemap-beta",
         "Show hierarchical data as nested rectangles, sized by value.",
         {
             R"mermaid(treemap-beta
"Writing"
  "Drafts": 30
  "Finished": 45
"Reading"
  "Books": 20
  "Articles": 15)mermaid",
             R"mermaid(treemap-beta
"Vault"
  "Projects"
    "Launch": 12
    "Research": 8
  "Journal"
    "2025": 40
    "2026": 25
  "Inbox": 5)mermaid",
             R"mermaid(---
config:
  treemap:
    valueFormat: '$0,0'
    showValues: true
---
treemap-beta
"Budget"
  "Housing": 1200
  "Food": 500
  "Travel": 300)mermaid",
             R"mermaid(treemap-beta
"Products"
  "Hardware":::big
    "Laptops": 50
    "Phones": 70
  "Software"
    "Notes app": 30
    "Sync service": 20
classDef big fill:#f9f,stroke:#333,stroke-width:2px;)mermaid",
         }},
        {"treeview",
         "Tree view",
         "treeView-beta",
         "Show a hierarchy, such as files and folders.",
         {
             R"mermaid(treeView-beta
  notes-app
    src
      main.cpp
      store.cpp
    tests
      store_test.cpp
    README.md)mermaid",
             R"mermaid(treeView-beta
notes-app/
├── src/
│   ├── main.cpp
│   └── store.cpp
├── tests/
│   └── store_test.cpp
└── README.md)mermaid",
             R"mermaid(treeView-beta
  Vault
    Projects
      Launch.md
      Research.md
    Journal
      2026-01-05.md
    Attachments
      diagram.png)mermaid",
             R"mermaid(treeView-beta
Vault/
├── Projects/
│   ├── Launch.md
│   └── Research.md
├── Journal/
│   └── 2026-01-05.md
└── Attachments/
    └── diagram.png)mermaid",
         }},
        {"usecase",
         "Use case",
         "usecase-beta",
         "Show actors and the goals they reach with a system.",
         {
             R"mermaid(usecase-beta
  accTitle: Ordering from the shop
  accDescr: A customer orders and pays; the clerk ships what was ordered.
  direction LR
  actor customer(Customer)
  actor clerk(Clerk)
  systemBoundary shop[Online shop]
    browse(Browse products)
    order(Place an order)
    pay(Pay)
    ship(Ship the order)
  end
  customer --> browse
  customer --> order
  customer --> pay
  clerk --> ship)mermaid",
             R"mermaid(usecase-beta
  actor client(API client)
  submit(Submit an order)
  json payload @{ "item": "notebook", "quantity": 2 }
  client --> submit
  submit --> payload)mermaid",
             R"mermaid(usecase-beta
  actor "Ana"
  actor "`**Admin**`"
  "Write a note"
  "`Share a *note*`"
  "Ana" --> "Write a note"
  "`**Admin**`" --> "`Share a *note*`")mermaid",
             R"mermaid(usecase-beta
  actor user
  read(Read notes)
  export(Export as PDF *draft*)
  user --> read
  user --> export)mermaid",
         }},
        {"venn",
         "Venn",
         "venn-beta",
         "Show sets and where they overlap.",
         {
             R"mermaid(venn-beta
  set A["Design"]: 12
    text "Sketches"
    text "Colour"
  set B["Code"]: 10
    text "Tests"
  union A,B["Prototypes"]: 4
  style A fill:#ffcc66
  style B fill:#66ccff)mermaid",
             R"mermaid(venn-beta
  title Who does what on the team
  set Writers: 6
  set Editors: 4
  union Writers,Editors: 2)mermaid",
             R"mermaid(venn-beta
  title A good feature
  set U["Useful"]
  set S["Simple"]
  set F["Fast"]
  union U,S["Useful and simple"]
  union U,F["Useful and fast"]
  union S,F["Simple and fast"]
  union U,S,F["The goal"])mermaid",
             R"mermaid(venn-beta
  set A
  set B
  set C
  union A,B)mermaid",
         }},
        {"wardley",
         "Wardley map",
         "wardley-beta",
         "Plot components by their visibility to the user and their stage of evolution.",
         {
             R"mermaid(wardley-beta
  title Platform strategy
  anchor Developers [0.95, 0.7]
  component Portal [0.8, 0.55]
  component Build pipeline [0.6, 0.6]
  component Cloud compute [0.3, 0.85]
  Developers -> Portal
  Portal -> Build pipeline
  Build pipeline -> Cloud compute
  evolve Build pipeline 0.8)mermaid",
             R"mermaid(wardley-beta
  title Tea shop
  anchor Business [0.95, 0.63]
  anchor Public [0.95, 0.78]
  component Cup of Tea [0.79, 0.61] label [19, -4]
  component Cup [0.73, 0.78]
  component Tea [0.63, 0.81]
  component Hot Water [0.52, 0.80]
  component Water [0.38, 0.82]
  component Kettle [0.43, 0.35] label [-57, 4]
  component Power [0.1, 0.7] label [-27, 20]
  Business -> Cup of Tea
  Public -> Cup of Tea
  Cup of Tea -> Cup
  Cup of Tea -> Tea
  Cup of Tea -> Hot Water
  Hot Water -> Water
  Hot Water -> Kettle
  Kettle -> Power
  evolve Kettle 0.62
  note "Standardising power allows kettles to evolve faster" [0.30, 0.49])mermaid",
             R"mermaid(wardley-beta
  title Sourcing
  anchor Customer [0.95, 0.5]
  component Online shop [0.8, 0.5] (build)
  component Payments [0.6, 0.75] (buy)
  component Delivery [0.5, 0.8] (outsource)
  component Hosting [0.3, 0.9] (market)
  Customer -> Online shop
  Online shop -> Payments
  Online shop -> Delivery
  Online shop -> Hosting)mermaid",
             R"mermaid(wardley-beta
  title Pipeline evolution
  evolution Genesis -> Custom -> Product -> Commodity
  anchor User [0.95, 0.55]
  component Storage [0.6, 0.5]
  pipeline Storage {
    component Own disks [0.25]
    component Managed service [0.6]
    component Object store [0.85]
  }
  User -> Storage)mermaid",
         }},
        {"xychart",
         "XY chart",
         "xychart",
         "Plot data as bars and lines on two axes.",
         {
             R"mermaid(xychart
  title "Monthly temperatures"
  x-axis [Jan, Feb, Mar, Apr, May, Jun]
  y-axis "Temperature (°C)" -5 --> 30
  bar [2, 4, 9, 13, 18, 22]
  line [2, 4, 9, 13, 18, 22])mermaid",
             R"mermaid(---
config:
  xyChart:
    showDataLabel: true
    width: 600
    height: 400
---
xychart
  title "Sales by region"
  x-axis [North, South, East, West]
  y-axis "Units" 0 --> 500
  bar [320, 210, 450, 180])mermaid",
             R"mermaid(xychart
  title "Notes written per week"
  x-axis "Week" [W1, W2, W3, W4, W5]
  y-axis "Notes" 0 --> 40
  line [12, 18, 9, 25, 31])mermaid",
             R"mermaid(---
config:
  xyChart:
    showDataLabel: true
---
xychart
  title "Quarterly revenue"
  x-axis [Q1, Q2, Q3, Q4]
  y-axis "Revenue (k)" 0 --> 120
  line [45, 70, 88, 110])mermaid",
         }},
    };
    // Callers get the shared table itself and not a copy, so a row or view taken from it can be
    // kept. It is const and not changed after it is built, so reading it from several threads
    // needs no lock.
    return types;
}

// Picks the source by comparing the identifier with each known one in turn, letter case included;
// names and keywords are not understood here, as `guide` has already turned them into a row. Each
// result is a view of a string literal, so it needs no owner and stays valid for the whole run.
// `cheatSheets` calls this once for each entry of `sheetRules` while it builds its map, and later
// requests read the stored sheet. A branch added here therefore shows nowhere until `sheetRules`
// has an entry with the same identifier.
std::string_view AgentDiagramGuide::cheatSheetExample(std::string_view identifier) {
    // For this type the identifier, the lowercased name and the lowercased keyword are all the
    // same word. The example puts several rule lines to work at once: a direction, three node
    // shapes, labelled edges, a dotted edge and a group.
    if (identifier == "flowchart") {
        // `Fix` is first mentioned as the bare target of the "No" edge and gets its box and its
        // place in the group only inside `subgraph Review`. Mermaid joins the mentions by id, so a
        // rename has to change the edge, the definition and the dotted edge back to `Ready`; a
        // missed one would draw as a further node instead of failing. `Review` has no title in
        // brackets, so its id is the title. The lower-case `end` closes the group, which is why
        // the rules warn against it as a node name.
        return R"mermaid(flowchart LR
  Start([Start]) --> Ready{Ready?}
  Ready -->|Yes| Ship[Ship it]
  Ready -->|No| Fix
  subgraph Review
    Fix[Fix]
  end
  Fix -.-> Ready)mermaid";
    }
    // The keyword is `sequenceDiagram`, but the sheet is filed under the shorter identifier. A
    // request for "sequenceDiagram" still leads to it, because `guide` matches the keyword first
    // and then looks the sheet up by the row's identifier. Of the blocks the rules list, this
    // source shows `alt`, the one with a second branch.
    if (identifier == "sequence") {
        // The two declarations fix the lanes from left to right, U before A; without them, lanes
        // would appear in the order of first use. `autonumber` counts the messages as they are
        // written and not as they would happen: saving is 1, the online reply 2 and the offline
        // reply 3, although only one reply is sent in a real run. The `end` closes the `alt`, so
        // the note after it belongs to both outcomes, and `over U,A` stretches it across both
        // lanes.
        return R"mermaid(sequenceDiagram
  autonumber
  actor U as User
  participant A as App
  U->>A: Save the note
  alt Online
    A-->>U: Saved and synced
  else Offline
    A-->>U: Saved, syncs later
  end
  Note over U,A: The note is never lost)mermaid";
    }
    // The members here stand on lines of their own. In the matching rule the same layout is
    // squeezed into one line, with a backslash and an n standing for the break, as the C++ literal
    // there escapes the backslash. The example shows what the rule means.
    if (identifier == "class") {
        // The hollow arrowhead sits at the parent, so `Note <|-- Voice` says that Voice inherits
        // from Note. Parentheses make `save()` a method, with its return type after them; `title`
        // and `length` have none and are listed as fields. `Tag` has no block of its own and comes
        // into being through the last relation. For the same reason a misspelled class name still
        // draws, as an extra empty box, so rendering alone does not prove an edit right. The
        // quoted ends read as one note with many tags.
        return R"mermaid(classDiagram
  class Note {
    +String title
    +save() bool
  }
  class Voice {
    +Duration length
  }
  Note <|-- Voice
  Note "1" --> "*" Tag : tagged with)mermaid";
    }
    // The table's keyword is `stateDiagram`, while this source and the first rule say
    // `stateDiagram-v2`. The shorter word is the beginning of the longer, so the sentence in the
    // guide about how a source starts holds for the example as well.
    if (identifier == "state") {
        // `[*]` takes its meaning from its side and its place: on the left of an arrow it is a
        // start, on the right an end, and inside `state Review` it belongs to that composite
        // alone. So Checking is where a review begins, and reaching Approved ends the review but
        // not the whole diagram. The arrows to and from Draft and Published name Review itself and
        // not its inner states. Text after a colon labels the transition: `approve` is an event,
        // whereas `Approved` is a state.
        return R"mermaid(stateDiagram-v2
  [*] --> Draft
  Draft --> Review: submit
  state Review {
    [*] --> Checking
    Checking --> Approved
    Approved --> [*]
  }
  Review --> Published: approve
  Review --> Draft: reject
  Published --> [*])mermaid";
    }
    // The rules give the four line ends in the form they take on the left of a relation. On the
    // right they are mirrored, so the `o{` in this source is the `}o` of the rules, zero or more.
    if (identifier == "er") {
        // Each end describes the entity beside it: `||` next to NOTE means exactly one note, and
        // `o{` next to TAG means any number of tags, none included. The label is quoted because it
        // holds a space. The blocks may come after the relation that first names their entities,
        // as the names connect them; a block with a different spelling would become a separate
        // entity. Within a block the order is type, name, key. The types are plain words that
        // Mermaid shows without checking them.
        return R"mermaid(erDiagram
  NOTE ||--o{ TAG : "tagged by"
  NOTE {
    string path PK
    string title
  }
  TAG {
    string name PK
  })mermaid";
    }
    // Design has the same start and length as the sample task in the rules, so the agent can set
    // the short form beside a full chart. Here the state word comes in front of the id, in the
    // place the rules give it.
    if (identifier == "gantt") {
        // Only Design has a fixed start; the others hang on it through their ids. It begins on the
        // 2nd and lasts 5 days, so it ends as the 7th begins. Writing starts there, runs 7 days
        // and ends as the 14th begins, which is where the milestone with its length of 0 sits.
        // With no `excludes` line weekends count like other days. Moving Design moves the whole
        // chain, and renaming `d1` or `w1` means changing the `after` that points to it. The start
        // has to be written as `dateFormat` says.
        return R"mermaid(gantt
  title Launch plan
  dateFormat YYYY-MM-DD
  section Work
    Design  :done, d1, 2026-11-02, 5d
    Writing :active, w1, after d1, 7d
    Release :milestone, r1, after w1, 0d)mermaid";
    }
    // This source shows the tree rule and a single shape, the circle. The other shapes and the
    // Markdown labels appear only in the rule lines, and partly in the examples of the type's row,
    // which `guide` prints below the sheet.
    if (identifier == "mindmap") {
        // The leading spaces are the data here. A node's parent is the nearest line above it that
        // is indented less: root stands at 2 spaces, Writing and Reading at 4, Drafts, Edits and
        // Books at 6. Indenting Reading to 6 would make it a child of Writing without any error.
        // There must be one root, so no second line may stand as far left as the first. In
        // `root((Notes))` the word before the parentheses is an id, and the circle shows only
        // "Notes".
        return R"mermaid(mindmap
  root((Notes))
    Writing
      Drafts
      Edits
    Reading
      Books)mermaid";
    }
    // Identifier, name and keyword are one word for this type too. The example keeps the events of
    // a period on one line; the other form in the rules, with further lines that start with a
    // colon, is shown by the sources in the type's row.
    if (identifier == "timeline") {
        // The first colon on a line parts the period from its events, and each further one starts
        // another event, so January has two and February one. Periods are plain text that Mermaid
        // does not read as dates: they are drawn in the order written, and a month put in the
        // wrong place would stay there. A section holds the periods below it up to the next
        // section, which puts January and February under Winter and March under Spring.
        return R"mermaid(timeline
  title The first quarter
  section Winter
    January : Plan the year : Set up the notes
    February : First draft
  section Spring
    March : Publish)mermaid";
    }
    // The rule line shows the title and `showData` apart from each other. This source settles how
    // they combine: `showData` comes directly after the keyword and the title follows it.
    if (identifier == "pie") {
        // A slice is drawn as its share of the sum and not as a ready percentage. The values add
        // up to 100, so here the two agree and Writing fills 55 percent. With 60 in its place the
        // sum would be 105 and the share about 57 percent, while `showData` would print 60.
        // Keeping the sum at 100 keeps the printed numbers and the shares alike.
        return R"mermaid(pie showData title Time spent
  "Writing" : 55
  "Editing" : 30
  "Reading" : 15)mermaid";
    }
    // The name is written "XY chart", with a space, so "xy chart" and "xychart" both find the row,
    // the second through the identifier. The source uses the list form of the x-axis; the form
    // with a number range is described only in the rules.
    if (identifier == "xychart") {
        // Values belong to the months by position, so a fourth month needs a fourth value in both
        // series. The y-axis range is fixed at 0 to 50 and does not follow the data; the largest
        // value, 42, lies within it, and a change that goes above 50 has to raise the limit too.
        // Both series hold the same numbers, so the line runs through the tops of the bars. The
        // title and the axis label are quoted because the rules give them that way, and the title
        // contains spaces.
        return R"mermaid(xychart
  title "Notes per month"
  x-axis [Jan, Feb, Mar]
  y-axis "Notes" 0 --> 50
  bar [20, 35, 42]
  line [20, 35, 42])mermaid";
    }
    // The identifier is shorter than both the name "Git graph" and the keyword `gitGraph`, and all
    // three lead to this sheet. Of the commands in the rules, only `cherry-pick` is not used here.
    if (identifier == "git") {
        // Commands act on the current branch, so their order matters. "start" lands on `main`, the
        // name Mermaid gives the first branch when no configuration changes it. `branch feature`
        // creates the branch and moves to it, and "work" is committed there. `checkout main` has
        // to come before the merge, because `merge` brings the named branch into the current one
        // and a branch cannot be merged into itself. The commit on `feature` is needed as well:
        // without it both branches would point at the same commit and Mermaid would refuse the
        // merge. The tag sits on the merge commit.
        return R"mermaid(gitGraph
  commit id: "start"
  branch feature
  checkout feature
  commit id: "work"
  checkout main
  merge feature tag: "v1")mermaid";
    }
    // Name and keyword both differ from the identifier: "Quadrant chart" has a space and
    // `quadrantChart` has none. `guide` accepts either spelling and hands on the identifier
    // compared here.
    if (identifier == "quadrant") {
        // The sections are numbered counter-clockwise from the top right, so the labels follow
        // from the axes: 1 is high effort and high value, 2 low effort and high value, 3 low on
        // both, 4 high effort and low value. The borders lie at 0.5. Search at x 0.3 and y 0.8
        // falls top left, in "Do now"; Themes at 0.7 and 0.2 falls bottom right, in "Delegate".
        // Swapping an axis's two ends without moving the four labels would leave a chart that
        // draws but gives the wrong advice.
        return R"mermaid(quadrantChart
  title Priorities
  x-axis Low effort --> High effort
  y-axis Low value --> High value
  quadrant-1 Plan
  quadrant-2 Do now
  quadrant-3 Skip
  quadrant-4 Delegate
  Search: [0.3, 0.8]
  Themes: [0.7, 0.2])mermaid";
    }
    // An unknown identifier is no error here: the result is a view of length 0 without any text
    // behind it, so a caller should test `empty()` and not look at the data pointer. Types that
    // have a row but no sheet, such as "venn", end here when asked for directly, as does a known
    // identifier in other letter case. `cheatSheets` does not test for this result and would write
    // a fence around nothing, so each identifier in `sheetRules` needs a branch above.
    return {};
}

}  // namespace tovu
