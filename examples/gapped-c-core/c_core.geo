// An iron C-core (mu_r 1000) around a bar that carries a current through an
// air box: the core's top leg is cut by an air gap of thickness d. Made
// into pre_geom.msh with Debian's gmsh:
//   gmsh -3 -format msh41 c_core.geo -o pre_geom.msh
// With gap_layer 0 the gap is a face of the mesh between the two halves of
// the top leg (surface 40, a GAP_ELEMENT of thickness d in the job); with
// gap_layer 1 it is a layer of air elements (volume 4) of thickness d.
// Physical tags: volume 1 the bar, 2 the air, 3 the core but for the right
// half of its top leg, 5 that half (the two sides of the gap are separate
// bodies for the forces), 4 the gap layer;
// surface 7 the bar's end face at x = 10 cm, 40 the gap face.
// Units: metres. Mesh density: h_core on the core, h_gap at the gap, h_air
// elsewhere.
SetFactory("OpenCASCADE");

DefineConstant[ d = 0.002, gap_layer = 0, h_core = 0.009, h_gap = 0.001, h_air = 0.02 ];

Box(1) = {0, 0, 0, 0.1, 0.1, 0.1};                    // air box
Box(2) = {0, 0.045, 0.045, 0.1, 0.01, 0.01};          // bar, 1 x 1 cm
Box(3) = {0.04, 0.02, 0.02, 0.02, 0.06, 0.06};        // core, outer square
Box(4) = {0.04, 0.035, 0.035, 0.02, 0.03, 0.03};      // core window
core() = BooleanDifference{ Volume{3}; Delete; }{ Volume{4}; Delete; };
// the right half of the top leg (volume 5): its face at y = 5 cm is the gap
// face, or it ends at the layer
Box(5) = {0.04, 0.05 + gap_layer * d/2, 0.065, 0.02, 0.03 - gap_layer * d/2, 0.015};
If (gap_layer)
  Box(6) = {0.04, 0.05 - d/2, 0.065, 0.02, d, 0.015};
  BooleanFragments{ Volume{1}; Delete; }{ Volume{2, core(), 5, 6}; Delete; }
Else
  BooleanFragments{ Volume{1}; Delete; }{ Volume{2, core(), 5}; Delete; }
EndIf

e = 1e-6;
bar() = Volume In BoundingBox{-e, 0.045 - e, 0.045 - e, 0.1 + e, 0.055 + e, 0.055 + e};
ring() = Volume In BoundingBox{0.04 - e, 0.02 - e, 0.02 - e, 0.06 + e, 0.08 + e, 0.08 + e};
half() = Volume In BoundingBox{0.04 - e, 0.05 + gap_layer * d/2 - e, 0.065 - e, 0.06 + e, 0.08 + e, 0.08 + e};
ring() -= half();
gap() = {};
If (gap_layer)
  gap() = Volume In BoundingBox{0.04 - e, 0.05 - d/2 - e, 0.065 - e, 0.06 + e, 0.05 + d/2 + e, 0.08 + e};
  ring() -= gap();
Else
  face() = Surface In BoundingBox{0.04 - e, 0.05 - e, 0.065 - e, 0.06 + e, 0.05 + e, 0.08 + e};
  Physical Surface(40) = {face()};
EndIf
air() = Volume{:};
air() -= {bar(), ring(), half(), gap()};
end() = Surface In BoundingBox{0.1 - e, 0.045 - e, 0.045 - e, 0.1 + e, 0.055 + e, 0.055 + e};

Physical Volume(1) = {bar()};
Physical Volume(2) = {air()};
Physical Volume(3) = {ring()};
Physical Volume(5) = {half()};
If (gap_layer)
  Physical Volume(4) = {gap()};
EndIf
Physical Surface(7) = {end()};

MeshSize{ PointsOf{ Volume{:}; } } = h_air;
MeshSize{ PointsOf{ Volume{ring(), half()}; } } = h_core;
MeshSize{ Point In BoundingBox{0.04 - e, 0.05 - d/2 - e, 0.065 - e, 0.06 + e, 0.05 + d/2 + e, 0.08 + e} } = h_gap;
Mesh.MeshSizeExtendFromBoundary = 1;
Mesh.MeshSizeFromCurvature = 0;
