// A square iron core (mu_r 1000) of section 2 x 2 cm with a permanent
// magnet of length lm in its left leg and an air gap of thickness g in its
// right leg, in an air box. Made into pre_geom.msh with Debian's gmsh:
//   gmsh -3 -format msh41 magnet_core.geo -o pre_geom.msh
// The core lies in the x-y plane (|z| <= 1 cm): outer square 8 x 8 cm,
// window 4 x 4 cm, so its mean path is 24 cm. Magnet and gap are centred on
// y = 0; the core's upper half (y > 0) and lower half are separate bodies
// for the forces.
// Physical tags: volume 1 the magnet, 2 the air, 3 the upper half of the
// core, 4 the lower half, 5 the gap. Units: metres.
SetFactory("OpenCASCADE");

DefineConstant[ lm = 0.01, g = 0.002, h_core = 0.006, h_gap = 0.001, h_air = 0.03 ];

Box(1) = {-0.12, -0.12, -0.1, 0.24, 0.24, 0.2};          // air box
Box(2) = {-0.04, -0.04, -0.01, 0.08, 0.08, 0.02};        // core, outer square
Box(3) = {-0.02, -0.02, -0.01, 0.04, 0.04, 0.02};        // window
ring() = BooleanDifference{ Volume{2}; Delete; }{ Volume{3}; Delete; };
Box(4) = {-0.04, -lm / 2, -0.01, 0.02, lm, 0.02};        // magnet
Box(5) = {0.02, -g / 2, -0.01, 0.02, g, 0.02};           // gap
Box(6) = {-0.05, 0, -0.02, 0.1, 0.05, 0.04};             // upper half cutter
BooleanFragments{ Volume{1}; Delete; }{ Volume{ring(), 4, 5, 6}; Delete; }

e = 1e-4;  // wider than the loose boxes of the fragments, below every feature
magnet() = Volume In BoundingBox{-0.04 - e, -lm / 2 - e, -0.01 - e, -0.02 + e, lm / 2 + e, 0.01 + e};
gap() = Volume In BoundingBox{0.02 - e, -g / 2 - e, -0.01 - e, 0.04 + e, g / 2 + e, 0.01 + e};
upper() = Volume In BoundingBox{-0.04 - e, -e, -0.01 - e, 0.04 + e, 0.04 + e, 0.01 + e};
lower() = Volume In BoundingBox{-0.04 - e, -0.04 - e, -0.01 - e, 0.04 + e, e, 0.01 + e};
upper() -= {magnet(), gap()};
lower() -= {magnet(), gap()};
air() = Volume{:};
air() -= {magnet(), gap(), upper(), lower()};
// The window and the cutter's pieces outside the core are air as well.
inside() = Volume In BoundingBox{-0.02 - e, -0.02 - e, -0.01 - e, 0.02 + e, 0.02 + e, 0.01 + e};
upper() -= inside();
lower() -= inside();

Physical Volume(1) = {magnet()};
Physical Volume(2) = {air()};
Physical Volume(3) = {upper()};
Physical Volume(4) = {lower()};
Physical Volume(5) = {gap()};

MeshSize{ PointsOf{ Volume{:}; } } = h_air;
MeshSize{ PointsOf{ Volume{magnet(), upper(), lower()}; } } = h_core;
MeshSize{ PointsOf{ Volume{gap()}; } } = h_gap;
Mesh.MeshSizeExtendFromBoundary = 1;
Mesh.MeshSizeFromCurvature = 0;
